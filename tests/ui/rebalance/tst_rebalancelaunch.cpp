/*
 * Drives the rebalance entry points of the main window: the menu entries and button, the message
 * boxes shown when there is nothing to rebalance, the volume list and default the dialog opens
 * with, and the re-scan of a volume after a run. The live dialog opens modally and blocks the
 * triggering call, so whenDialogOpens arms a polling timer that runs a test's steps inside the
 * dialog's own event loop, and the test resumes once the dialog closes. A fresh MainWindow is
 * built for every test, and volumes are either written to temporary directories and scanned, or
 * set straight into the table model.
 */
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "core/logging.h"
#include "core/mediafile.h"
#include "tests/support/answernextbox.h"
#include "tests/support/avidvolumefixture.h"
#include "tests/support/scopedmount.h"
#include "tests/support/windowtestsupport.h"
#include "ui/mainwindow.h"
#include "ui/rebalance/rebalancedialog.h"
#include "ui/table/mediatablemodel.h"

namespace {

// The folder is the name of the file's parent directory: /v/MXF/a.mxf gives MXF.
MediaFile fileAt(const QString& path, const QString& volumeName, const QString& volumeRoot)
{
    MediaFile file;
    file.filePath = path;
    file.fileName = QFileInfo(path).fileName();
    file.folder = QFileInfo(QFileInfo(path).absolutePath()).fileName();
    file.volumeName = volumeName;
    file.volumeRoot = volumeRoot;
    return file;
}

// Runs `step` once the window's modal rebalance dialog is up.
void whenDialogOpens(const std::function<void(RebalanceDialog*)>& step)
{
    // A parentless timer polled every 5 ms, because the modal dialog's exec blocks the trigger
    // call that follows. It stops itself before the step runs, so a step that spins the event loop
    // with QTRY cannot start a second copy, and deleteLater frees it.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto* dialog = qobject_cast<RebalanceDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        step(dialog);
    });
    timer->start();
}

QStringList comboItems(RebalanceDialog* dialog)
{
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("volumeCombo"));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

} // namespace

// init builds and shows a new MainWindow before each test and cleanup destroys it, so no table
// contents or dialogs carry from one test to the next.
class TestRebalanceLaunch : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;

    template <typename T>
    T* get(const char* name) const
    {
        return windowtest::child<T>(window.get(), name);
    }
    MediaTableModel* model() const { return get<MediaTableModel>("model"); }
    QStringList console() const { return windowtest::consoleLines(window.get()); }

    QAction* action(const QString& text) const { return windowtest::menuAction(window.get(), text); }

    // A volume whose clip 1 has a second file in folder 2: the plan moves it to 1.
    QString writeVolume(const QString& root)
    {
        AvidVolumeFixture volume(root);
        AvidVolumeFixture::Folder first = AvidVolumeFixture::numberedFolder(QStringLiteral("1"), 3, 1);
        AvidVolumeFixture::Folder second = AvidVolumeFixture::numberedFolder(QStringLiteral("2"), 2, 10);
        // Sharing the master mob id makes folder 2's first file part of clip 1, the one move the
        // plan is expected to make.
        second.files[0].masterMobId = first.files[0].masterMobId;
        // An empty root tells the caller that writing a folder failed.
        if (volume.addFolder(first).isEmpty() || volume.addFolder(second).isEmpty())
            return QString();
        return volume.root();
    }

    // The spy is created before the scan starts so the reset cannot be missed; scans run in the
    // background, hence the wait of up to 30 s.
    void scan(const QString& root)
    {
        QSignalSpy reset(model(), &QAbstractItemModel::modelReset);
        window->startScan({root});
        QTRY_COMPARE_WITH_TIMEOUT(reset.count(), 1, 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        windowtest::useTemporaryHome(home);
    }

    void init()
    {
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() { window.reset(); }

    // The Rebalance entry ends the Special menu with no shortcut, and the Debug menu has a submenu
    // of three demo plans.
    void entriesAndButton()
    {
        QMenu* special = nullptr;
        QMenu* debug = nullptr;
        for (QAction* menu : window->menuBar()->actions()) {
            if (menu->text() == QLatin1String("&Special"))
                special = menu->menu();
            if (menu->text() == QLatin1String("&Debug"))
                debug = menu->menu();
        }
        QVERIFY(special && debug);
        QCOMPARE(special->actions().last()->text(), QStringLiteral("&Rebalance..."));
        QVERIFY(special->actions().last()->shortcut().isEmpty());
        QMenu* demos = nullptr;
        for (QAction* entry : debug->actions())
            if (entry->text() == QLatin1String("Rebalance demos"))
                demos = entry->menu();
        QVERIFY(demos);
        QStringList names;
        for (QAction* entry : demos->actions())
            names.append(entry->text());
        QCOMPARE(names, (QStringList{"Small", "Big", "Really big"}));
        auto* button = get<QPushButton>("rebalanceButton");
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Rebalance..."));
    }

    // With nothing scanned, triggering Rebalance shows a box and creates no dialog.
    void beforeAnyScan()
    {
        Box box;
        answerNextBox(QStringLiteral("OK"), &box);
        action(QStringLiteral("&Rebalance..."))->trigger();
        QVERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("Rebalance"));
        QCOMPARE(box.text,
                 QStringLiteral("Please scan a volume first. I need to know where things are before I can "
                                "rebalance them."));
        QVERIFY(window->findChildren<RebalanceDialog*>().isEmpty());
    }

    // One file lies outside any MXF folder and the other sits loose in MXF itself; the test
    // expects neither to yield a root.
    void noMxfRoots()
    {
        model()->setFiles({fileAt(QStringLiteral("/v/Other/1/a.mxf"), QStringLiteral("V"), QStringLiteral("/v")),
                           fileAt(QStringLiteral("/v/MXF/a.mxf"), QStringLiteral("V"), QStringLiteral("/v"))});
        Box box;
        answerNextBox(QStringLiteral("OK"), &box);
        action(QStringLiteral("&Rebalance..."))->trigger();
        QCOMPARE(box.title, QStringLiteral("Rebalance"));
        QCOMPARE(box.text,
                 QStringLiteral("No 'Avid MediaFiles/MXF' folders were found in the current scan. Rebalance "
                                "only operates on Avid's file structure."));
    }

    // Six of the seven files lie in MXF subfolders and give five roots: the two /b files share
    // one, and the loose file directly in /y's MXF makes none. Three roots on volumes named Media
    // are told apart as Media, Media (2) and Media (3); a root with no volume name takes Drive9
    // from its volume root, and one with no volume root at all its absolute path.
    void labelsPerRoot()
    {
        model()->setFiles({
            fileAt(QStringLiteral("/a/Avid MediaFiles/MXF/1/x.mxf"), QStringLiteral("Media"), QStringLiteral("/a")),
            fileAt(QStringLiteral("/b/Avid MediaFiles/mxf/1/x.mxf"), QStringLiteral("Media"), QStringLiteral("/b")),
            fileAt(QStringLiteral("/b/Avid MediaFiles/mxf/2/y.mxf"), QStringLiteral("Media"), QStringLiteral("/b")),
            fileAt(QStringLiteral("/c/Avid MediaFiles/MXF/1/x.mxf"), QStringLiteral("Media"), QStringLiteral("/c")),
            fileAt(QStringLiteral("/mnt/Drive9/Avid MediaFiles/MXF/3/x.mxf"), QString(), QStringLiteral("/mnt/Drive9")),
            fileAt(QStringLiteral("/z/MXF/4/x.mxf"), QString(), QString()),
            fileAt(QStringLiteral("/y/Avid MediaFiles/MXF/z.mxf"), QStringLiteral("Loose"), QStringLiteral("/y")),
        });
        QStringList items;
        QString current;
        // Rejecting the dialog ends its exec, so the trigger below returns once the combo has been
        // read.
        whenDialogOpens([&](RebalanceDialog* dialog) {
            items = comboItems(dialog);
            current = dialog->findChild<QComboBox*>(QStringLiteral("volumeCombo"))->currentText();
            dialog->reject();
        });
        action(QStringLiteral("&Rebalance..."))->trigger();
        // A root of no volume is named by its absolute path, which on Windows
        // starts with the current drive.
        QStringList expected{QFileInfo(QStringLiteral("/z/MXF/4")).absolutePath(), "Drive9", "Media", "Media (2)",
                             "Media (3)"};
        // The combo lists names sorted, so the expectation is sorted the same way.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(items, expected);
        // The root with the most files is the default.
        QCOMPARE(current, QStringLiteral("Media (2)"));
        // The /b root, the only one with two files, is the one labelled Media (2), and the log
        // line names it.
        QCOMPARE(console().last(),
                 QStringLiteral("[INFO] [rebalance] Opening rebalance dialog (5 volume(s), default 'Media (2)')"));
        // Closed without a run: no re-scan.
        QVERIFY(!console().join('\n').contains(QLatin1String("Re-scanning")));
        QVERIFY(get<QPushButton>("scanAllButton")->isEnabled());
    }

    // Two volumes of five files each are scanned one at a time, since each scan replaces the
    // table, and their rows are merged into the model. After a run on Media01 and a click on
    // Close, the window re-scans only that volume, which drops Media02's rows.
    void runThenRescanTheVolume()
    {
        QTemporaryDir tmp;
        const QString root = writeVolume(tmp.filePath("Media01"));
        QVERIFY(!root.isEmpty());
        // Another volume in the table, gone after the re-scan of the first.
        const QString other = writeVolume(tmp.filePath("Media02"));
        scan(tmp.filePath("Media02"));
        QList<MediaFile> both = model()->files();
        scan(root);
        both += model()->files();
        model()->setFiles(both);
        QCOMPARE(model()->rowCount(), 10);

        QString doneText;
        QStringList items;
        whenDialogOpens([&](RebalanceDialog* dialog) {
            items = comboItems(dialog);
            auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("volumeCombo"));
            // indexOf returns qsizetype, hence the cast.
            combo->setCurrentIndex(int(items.indexOf(QStringLiteral("Media01"))));
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("rebalanceButton"));
            QTRY_VERIFY(button->isEnabled());
            Box confirm;
            answerNextBox(QStringLiteral("Rebalance"), &confirm);
            QTest::mouseClick(button, Qt::LeftButton);
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("progressLabel"));
            QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith(QLatin1String("Done")), 30000);
            doneText = label->text();
            // Clicking Close accepts the dialog and lets the trigger return.
            QTest::mouseClick(button, Qt::LeftButton);
        });
        QSignalSpy reset(model(), &QAbstractItemModel::modelReset);
        action(QStringLiteral("&Rebalance..."))->trigger();
        QCOMPARE(items, (QStringList{"Media01", "Media02"}));
        QCOMPARE(doneText, QStringLiteral("Done — 1 moved, 0 failed"));
        const QStringList lines = console();
        QVERIFY(lines.contains(
            QStringLiteral("[INFO] [rebalance] Rebalance complete: 1 moved, 0 failed, databases reset in 2 folders")));
        QCOMPARE(lines.last(), QStringLiteral("[INFO] [rebalance] Re-scanning '%1' after rebalance").arg(root));
        QTRY_COMPARE_WITH_TIMEOUT(reset.count(), 1, 30000);
        // Only the rebalanced volume's media are left, with the moved file in folder 1.
        QCOMPARE(model()->rowCount(), 5);
        int inOne = 0;
        for (const MediaFile& file : model()->files()) {
            QVERIFY(file.filePath.startsWith(root + QLatin1Char('/')));
            inOne += file.folder == QLatin1String("1") ? 1 : 0;
        }
        // Folder 1 had three files; the moved one makes four.
        QCOMPARE(inOne, 4);
        QVERIFY(QFileInfo::exists(other));
    }

    // Even when the run aborts on a read-only folder 2, closing the dialog re-scans the volume.
    // The abort box is matched by title so no other box takes its answer, and the test waits for
    // the dialog to be the active modal window again before rejecting it.
    void abortedRunStillRescans()
    {
        QTemporaryDir tmp;
        const QString root = writeVolume(tmp.filePath("Media01"));
        scan(root);
        ScopedMount mount = ScopedMount::readOnlyBind(root + QStringLiteral("/Avid MediaFiles/MXF/2"),
                                                      root + QStringLiteral("/Avid MediaFiles/MXF/2"));
        if (!mount.ok)
            QSKIP(qPrintable(mount.why));
        Box aborted;
        whenDialogOpens([&](RebalanceDialog* dialog) {
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("rebalanceButton"));
            QTRY_VERIFY(button->isEnabled());
            Box confirm;
            answerNextBox(QStringLiteral("Rebalance"), &confirm);
            QTest::mouseClick(button, Qt::LeftButton);
            answerNextBox(QStringLiteral("OK"), &aborted, QStringLiteral("Rebalance Aborted"));
            QTRY_VERIFY_WITH_TIMEOUT(aborted.seen, 30000);
            QTRY_VERIFY(QApplication::activeModalWidget() == dialog);
            dialog->reject();
        });
        QSignalSpy reset(model(), &QAbstractItemModel::modelReset);
        action(QStringLiteral("&Rebalance..."))->trigger();
        QVERIFY(aborted.seen);
        QCOMPARE(console().last(), QStringLiteral("[INFO] [rebalance] Re-scanning '%1' after rebalance").arg(root));
        QTRY_COMPARE_WITH_TIMEOUT(reset.count(), 1, 30000);
    }

    // With the main window there, whose own Escape empties its search: in the
    // demo dialog Escape first cancels the simulated run, then closes it.
    void escapeInADemoIsTheDemosOwn()
    {
        auto* search = get<QLineEdit>("searchField");
        search->setText(QStringLiteral("clip"));
        // The Small demo from the Debug menu opens as a child dialog of the window, found with
        // findChildren.
        action(QStringLiteral("Small"))->trigger();
        const QList<RebalanceDialog*> dialogs = window->findChildren<RebalanceDialog*>();
        QCOMPARE(dialogs.size(), 1);
        QPointer<RebalanceDialog> dialog = dialogs.first();
        dialog->activateWindow();
        // Active in its own right, not only through its parent.
        QTRY_COMPARE(QApplication::activeWindow(), dialog.data());

        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("rebalanceButton")), Qt::LeftButton);
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("progressLabel"));
        QVERIFY(label->isVisible());
        // Escape goes to the focused widget, as a real keypress would, so the dialog's handling
        // rather than the window's is checked.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.data(), Qt::Key_Escape);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY2(label->text().startsWith(QStringLiteral("Cancelled \u2014 ")), qPrintable(label->text()));
        // The search text is unchanged, so the main window never handled this Escape.
        QCOMPARE(search->text(), QStringLiteral("clip"));

        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.data(), Qt::Key_Escape);
        // The demo dialog is deleted once closed, which clears the QPointer.
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(search->text(), QStringLiteral("clip"));
    }

    // Each trigger of a demo opens another modeless dialog; closing one deletes it, and closing a
    // demo adds no console line.
    void demoDialogsOpenModeless()
    {
        QAction* small = nullptr;
        for (QAction* candidate : window->menuBar()->findChildren<QAction*>())
            if (candidate->text() == QLatin1String("Small"))
                small = candidate;
        QVERIFY(small);
        small->trigger();
        small->trigger();
        const QList<RebalanceDialog*> dialogs = window->findChildren<RebalanceDialog*>();
        QCOMPARE(dialogs.size(), 2);
        QVERIFY(dialogs[0]->isVisible());
        QVERIFY(!dialogs[0]->isModal());
        QCOMPARE(dialogs[0]->windowTitle(), QStringLiteral("Rebalance (Demo)"));
        QPointer<RebalanceDialog> first = dialogs[0];
        first->close();
        QTRY_VERIFY(first.isNull());
        const int lines = int(console().size());
        dialogs[1]->close();
        QCOMPARE(console().size(), lines);
    }
};

QTEST_MAIN(TestRebalanceLaunch)
#include "tst_rebalancelaunch.moc"
