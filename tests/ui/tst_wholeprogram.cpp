// One road through the whole program, as a person would walk it in the real
// window: add a volume, scan it through the buttons, narrow the table by tab,
// project, search and a dropped bin, export what is visible, copy, move and
// delete with checks of disk, table and console after each step, rebalance an
// oversized folder, and finally start again after a run that was killed with
// SIGKILL in a child process, which the new window puts back.
//
// The stages share one window and run in declaration order; a stage whose
// groundwork failed is skipped with the reason.

#include "tests/support/windowtestsupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QUrl>
#include <QWindow>

#include <cstdio>

#include "core/debugswitches.h"
#include "core/formatsize.h"
#include "ops/mediamanager.h"
#include "tests/support/avbwriter.h"
#include "tests/support/avidvolumefixture.h"
#include "tests/support/modaldriver.h"
#include "ui/binfilter/binfilterdialog.h"
#include "ui/csvexporter.h"
#include "ui/fileops/managemediadialog.h"
#include "ui/progressdialog.h"
#include "ui/rebalance/rebalancedialog.h"
#include "ui/volumelistwidget.h"

using namespace windowtest;

namespace {

// The command-line switch that turns this test binary into the move child. main compares argv[1]
// with it, and the recovery stage passes it first when it starts the same executable again through
// QProcess.
const char* const killedMoveFlag = "--killed-move-child";

// Files of the oversized folder: more than one folder may hold.
constexpr int oversizedCount = 5050;
// The folder limit the rebalance is expected to keep. With 5050 files, folder "1" keeps 4999 and
// one new folder "2" takes 5050 - 4999 = 51. The summary, confirmation, result and log checks all
// expect that 51.
constexpr int folderCapacity = 4999;

// Each file's name is in its bytes, so no two files have the same content. The later disk check
// can then tell a file that arrived intact from one swapped with another. For example,
// "R00007.mxf" holds "rebalance file R00007.mxf\n".
QByteArray oversizedContent(const QString& name)
{
    return "rebalance file " + name.toUtf8() + '\n';
}

// The child: a real move of every file in a folder, one item every two
// seconds (slow mode), until the parent kills it.
int runKilledMoveChild(int argc, char** argv)
{
    // The child has no window, so a QCoreApplication is enough. It supplies the event loop that
    // the move and the queued quit connection need.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0.2"));
    // argv[1] is the flag, argv[2] the source folder and argv[3] the destination. With fewer
    // arguments the child returns 2 before it reads or moves anything.
    if (argc < 4)
        return 2;
    const QString source = QString::fromLocal8Bit(argv[2]);
    const QString destination = QString::fromLocal8Bit(argv[3]);
    QList<MediaFile> files;
    // Only plain files are taken, sorted by name, so the move order is fixed. The folder's
    // database files are included, which is why the parent's originals map covers every file in
    // the folder.
    const QFileInfoList entries = QDir(source).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& info : entries) {
        MediaFile file;
        file.filePath = info.absoluteFilePath();
        file.fileName = info.fileName();
        file.extension = info.suffix();
        // Only the last path component is kept, e.g. "1" for ".../MXF/1".
        file.folder = info.dir().dirName();
        file.sizeBytes = info.size();
        files.append(file);
    }
    // The media types are registered before the manager exists, so its signals can carry them
    // across queued connections.
    registerMediaMetaTypes();
    // Slow mode makes each item wait before it moves. That gives the parent a gap between items in
    // which to kill the child, after at least one file has gone.
    slowModeEnabled.store(true);
    MediaManager manager;
    // The connection is queued, so quit runs from the event loop. If the move ever finished, the
    // child would leave exec() and return normally; the parent checks for CrashExit to rule that
    // out.
    QObject::connect(&manager, &MediaManager::operationFinished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // The parent's waitForReadyRead blocks on this line. The flush sends it at once, because
    // stdout to a pipe is buffered and the child is killed, not ended.
    std::fputs("go\n", stdout);
    std::fflush(stdout);
    // The move is started before exec(); the event loop that follows delivers operationFinished to
    // quit.
    manager.executeMove(files, destination, false, {});
    return app.exec();
}

} // namespace

// A Qt Test object whose private slots run as stages, in declaration order, against one shared
// MainWindow. The helpers look up the window's widgets by object name on every call. The
// ModalDriver answers each expected modal window as it opens, and cleanup() fails a stage that
// left expectations unmet.
class TestWholeProgram : public QObject
{
    Q_OBJECT

private:
    // Holds the temporary home, the three volumes, the bin, the exports and the backup, all
    // removed with this object.
    QTemporaryDir root;
    // Kept in a unique_ptr so the recovery stage can destroy the window, as a program that quits
    // would, and build a fresh one that runs start-up recovery again.
    std::unique_ptr<MainWindow> window;
    QString volume;    // the fixture volume of the road
    QString oversized; // the volume of the rebalance
    // Set to true only as the last step of a successful scan stage. The stages that use clipFile
    // and bytesOf skip when it is false, since those maps would be empty.
    bool scanned = false;
    QHash<QString, QString> clipFile;   // clip name -> file name, from the scan
    QHash<QString, QByteArray> bytesOf; // file name -> content before any operation

    // Modal windows expected next, matched by object name, class name or
    // title, with what to do in them. A modal window already handled (the
    // parent of a nested box) is waited on.
    ModalDriver modals{ModalDriver::Handled::WaitedOn};

    // Queues one expected modal window. ready, when given, is polled before act runs; the
    // rebalance dialog uses it to wait until its plan is offered or its run has ended.
    void expectModal(const QString& match, std::function<void(QWidget*)> act, std::function<bool(QWidget*)> ready = {})
    {
        modals.expect(match, std::move(act), std::move(ready));
    }

    // Every accessor below searches under the current window on each call. After the window is
    // replaced, they therefore find the new window's widgets, not stale pointers.
    template <typename T>
    T* get(const char* name) const
    {
        return child<T>(window.get(), name);
    }
    QTableView* table() const { return get<QTableView>("table"); }
    MediaFilterProxy* proxy() const { return get<MediaFilterProxy>("proxy"); }
    MediaTableModel* model() const { return get<MediaTableModel>("model"); }
    QTabBar* tabs() const { return get<QTabBar>("filterTabs"); }
    QListWidget* projects() const { return get<QListWidget>("projectList"); }
    QLineEdit* search() const { return get<QLineEdit>("searchField"); }
    // The window's console as a list of lines. linesSince(from) returns only the lines added after
    // a count taken earlier, which is how each stage reads just its own log.
    QStringList lines() const { return consoleLines(window.get()); }
    QStringList linesSince(qsizetype from) const { return lines().mid(from); }
    // Found by type alone, with no object name, unlike the other accessors.
    ProgressDialog* progress() const { return window->findChild<ProgressDialog*>(); }

    void createWindow()
    {
        // Building the window starts its start-up tasks, including recovery of an interrupted
        // operation, which the last stage depends on.
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Shortcuts such as Escape reach an active window only.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get(), windowtest::activationTimeoutMs));
        // Both start-up tasks have run once the recovery watcher is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QFutureWatcherBase*>(QStringLiteral("recoveryWatcher")), 20000);
    }

    // The offscreen platform leaves the focus on the scan's hidden progress
    // window, where a window system gives it back to the main window; and
    // QWidget::activateWindow() takes the main window, parent of that
    // window, as active already.
    void activateMainWindow()
    {
        // requestActivate() goes through the platform window, unlike QWidget::activateWindow(), so
        // the focus window really changes. Both the GUI focus window and the widget-level active
        // window are then polled until they agree.
        window->windowHandle()->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), window->windowHandle());
        QTRY_VERIFY(QApplication::activeWindow() == window.get());
    }

    // Returns the button texts in the chips row, in layout order. Layout items that are not
    // buttons, such as spacers, are skipped.
    QStringList chipTexts() const
    {
        QStringList texts;
        QLayout* layout = get<QWidget>("chipsRow")->layout();
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* chip = qobject_cast<QPushButton*>(layout->itemAt(i)->widget()))
                texts.append(chip->text());
        }
        return texts;
    }

    // Returns the first chip whose text begins with start, or nullptr when none does.
    QPushButton* chipStartingWith(const QString& start) const
    {
        QLayout* layout = get<QWidget>("chipsRow")->layout();
        for (int i = 0; i < layout->count(); ++i) {
            auto* chip = qobject_cast<QPushButton*>(layout->itemAt(i)->widget());
            if (chip && chip->text().startsWith(start))
                return chip;
        }
        return nullptr;
    }

    // Clicks the centre of the tab's rectangle, as a user would, rather than setting the index. It
    // fails first if that tab is hidden, where a click would land elsewhere.
    void clickTab(int index)
    {
        QVERIFY(tabs()->isTabVisible(index));
        QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(index).center());
        QCOMPARE(tabs()->currentIndex(), index);
    }

    // The sort is by string, so "Clip 20" comes before "Clip 3"; the expected lists are written in
    // that order.
    QStringList sortedVisibleClips() const
    {
        QStringList clips = visibleClips(window.get());
        clips.sort();
        return clips;
    }

    // Reads the source model rather than the proxy, so the result ignores every filter and shows
    // what the scan found.
    QStringList tableFileNames() const
    {
        QStringList names;
        for (const MediaFile& file : model()->files())
            names.append(file.fileName);
        names.sort();
        return names;
    }

    // Selects whole rows by their proxy row, so only clips visible under the current filters can
    // be chosen; a missing clip fails with its name. A QVERIFY failure here returns only from this
    // helper, which is why each caller checks QTest::currentTestFailed() afterwards.
    void selectClips(const QStringList& clips)
    {
        QItemSelectionModel* selection = table()->selectionModel();
        selection->clearSelection();
        for (const QString& clip : clips) {
            const int row = proxyRowOf(window.get(), clip);
            QVERIFY2(row >= 0, qPrintable(clip));
            selection->select(proxy()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QCOMPARE(windowtest::table(window.get())->selectedFiles().size(), clips.size());
    }

    // A real drop of local folders on the volume list.
    void dropFolders(QWidget* target, const QStringList& paths)
    {
        // The mime data outlives both events because it is on this frame. The enter event must be
        // accepted, as in a real drag, or the drop would never be delivered.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        // QDragEnterEvent takes a QPoint while QDropEvent takes a QPointF; both point at the same
        // spot near the top-left corner.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
    }

    // Adds `path` to the volume list by a drop, as the only selected entry.
    void addVolume(const QString& path)
    {
        // The selection is cleared first, so the final comparison proves that the drop selected
        // the new entry and nothing else.
        auto* list = get<VolumeListWidget>("volumeList");
        list->clearSelection();
        const qsizetype before = lines().size();
        const int entries = list->count();
        dropFolders(list->viewport(), {path});
        QCOMPARE(list->count(), entries + 1);
        QVERIFY(linesSince(before).contains(QStringLiteral("[INFO] [volumes] Added: ") + path));
        QCOMPARE(list->selectedRootPaths(), QStringList{path});
    }

    // Scan Selected, then the result in the table.
    void scanSelected(int expectedFiles)
    {
        // The console size is taken before the click, so the "Scan complete" line is searched for
        // only among the lines this scan added.
        const qsizetype before = lines().size();
        // One model reset marks the scan's result arriving. The 60-second limit covers the
        // 5050-file volume of the rebalance stage.
        QSignalSpy reset(model(), &QAbstractItemModel::modelReset);
        QTest::mouseClick(get<QPushButton>("scanSelectedButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(reset.count(), 1, 60000);
        QCOMPARE(model()->rowCount(), expectedFiles);
        QVERIFY(linesSince(before).contains(
            QStringLiteral("[INFO] [scanner] Scan complete: %1 files found").arg(expectedFiles)));
        // Waits for the scan button to be enabled again, so a later click does not fall on a scan
        // that is still winding down.
        QTRY_VERIFY(get<QPushButton>("scanSelectedButton")->isEnabled());
        // Sorting column 0 ascending gives the stages a known row order to select from and compare
        // against.
        table()->sortByColumn(0, Qt::AscendingOrder);
    }

    // Polls for up to 30 seconds for any "[ops] Complete: " line added after from. It then waits
    // until the progress dialog is hidden, so the next step does not act while that dialog is
    // still showing.
    void waitForFinish(qsizetype from)
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString& line : linesSince(from)) {
                    if (line.contains(QLatin1String("[ops] Complete: ")))
                        return true;
                }
                return false;
            }(),
            30000);
        QTRY_VERIFY(!progress()->isVisible());
    }

    // In the Manage Media dialog: the operation, then the destination through
    // the dialog's own field, then the action once the destination check is in.
    static std::function<void(QWidget*)> manage(const char* radio, const QString& destination, bool preserve = false,
                                                int conflictPolicy = -1)
    {
        // Everything is captured by value because the lambda runs later, when the dialog opens.
        // The action button is polled for up to 10 seconds because it enables only after the
        // destination check. A conflict policy is set only when the caller passes one, and only
        // after its combo becomes visible to the dialog.
        return [radio, destination, preserve, conflictPolicy](QWidget* widget) {
            auto* dialog = qobject_cast<ManageMediaDialog*>(widget);
            QVERIFY(dialog);
            dialog->findChild<QRadioButton*>(QLatin1String(radio))->click();
            if (dialog->operation() != 2) {
                dialog->findChild<QCheckBox*>(QStringLiteral("preserveCheck"))->setChecked(preserve);
                dialog->findChild<QLineEdit*>(QStringLiteral("destEdit"))->setText(destination);
            }
            auto* action = dialog->findChild<QPushButton*>(QStringLiteral("actionButton"));
            QTRY_VERIFY_WITH_TIMEOUT(action->isEnabled(), 10000);
            if (conflictPolicy >= 0) {
                auto* policy = dialog->findChild<QComboBox*>(QStringLiteral("globalPolicyCombo"));
                QTRY_VERIFY(policy->isVisibleTo(dialog));
                policy->setCurrentIndex(conflictPolicy);
            }
            QTest::mouseClick(action, Qt::LeftButton);
        };
    }

    // Compares button texts with the '&' mnemonic markers removed, so "&OK" matches "OK". It fails
    // the test when no button in the widget matches.
    static std::function<void(QWidget*)> clickButton(const QString& text)
    {
        return [text](QWidget* widget) {
            for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
                if (button->text().remove(QLatin1Char('&')) == text) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
            QFAIL(qPrintable(QStringLiteral("no button ") + text));
        };
    }

    // The journal directory comes from the environment. journals() lists the oplog-* files in it,
    // and the stages expect that list to be empty once an operation has finished cleanly.
    QString journalDir() const { return qEnvironmentVariable("CLIPHARBOUR_OPLOG_DIR"); }
    QStringList journals() const { return QDir(journalDir()).entryList({QStringLiteral("oplog-*")}, QDir::Files); }

    // Returns the file name recorded at the first scan; it is empty for a clip that was not found
    // then.
    QString fileOf(const QString& clip) const { return clipFile.value(clip); }
    // Reads the current path from the model, which changes after a move. fileOf, by contrast,
    // keeps the scan-time name. An empty string means the clip is no longer in the table.
    QString sourceOf(const QString& clip) const
    {
        for (const MediaFile& file : model()->files()) {
            if (file.clipName == clip)
                return file.filePath;
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        // The trash root is placed on the fixture volume before the window exists, so the delete
        // stage finds the trashed files under that volume.
        QVERIFY(root.isValid());
        useTemporaryHome(root);
        // Deletes go to the program's own trash on the fixture volume, never the system's.
        qputenv("CLIPHARBOUR_DISABLE_OS_TRASH", "1");
        volume = root.filePath(QStringLiteral("Vol"));
        oversized = root.filePath(QStringLiteral("Big"));
        qputenv("CLIPHARBOUR_TRASH_ROOT", volume.toUtf8());
        // Registered so signals with a QSet<QString> argument can be queued or spied on.
        qRegisterMetaType<QSet<QString>>();
        // The driver is started before anything can open a modal window, including the start-up
        // tasks of createWindow().
        modals.start();

        // Folder 1: six clips of one project, every third audio; folder 2:
        // three of another. Two files carry essence, so copies take chunks.
        AvidVolumeFixture fixture(volume);
        AvidVolumeFixture::Folder first =
            AvidVolumeFixture::numberedFolder(QStringLiteral("1"), 6, 1, QStringLiteral("Documentary"));
        // The first file of folder 1 (Clip 1) gets 9 × 1048576 + 17 = 9437201 bytes, which is not
        // a whole number of MiB. The scan stage checks this exact size.
        first.files[0].fileSize = 9 * 1024 * 1024 + 17;
        AvidVolumeFixture::Folder second =
            AvidVolumeFixture::numberedFolder(QStringLiteral("2"), 3, 20, QStringLiteral("Feature"));
        second.files[1].fileSize = 300000;
        // addFolder returns the folder's path, so an empty result means the folder could not be
        // written.
        QVERIFY(!fixture.addFolder(first).isEmpty());
        QVERIFY(!fixture.addFolder(second).isEmpty());

        createWindow();
        // The temporary home holds no journal yet, so the first start must report no recovery and
        // no earlier crash.
        for (const QString& line : lines()) {
            QVERIFY2(!line.contains(QLatin1String("Recovered")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("quit unexpectedly")), qPrintable(line));
        }
    }

    // Each stage starts with no unexpected windows recorded. Pending expectations are not cleared
    // here: cleanup() has already failed any stage that left some.
    void init() { modals.clearUnexpected(); }

    void cleanup()
    {
        const QStringList missing = modals.takePending();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("modal windows that never came: ") + missing.join(", ")));
        QVERIFY2(modals.unexpected().isEmpty(),
                 qPrintable(QStringLiteral("unexpected modal windows: ") + modals.unexpected().join(", ")));
    }

    void cleanupTestCase()
    {
        window.reset();
        modals.stop();
    }

    void scanThroughTheButtons()
    {
        addVolume(volume);
        // Folder 1 has 6 files and folder 2 has 3, so 9 in all.
        scanSelected(9);

        QStringList clips;
        for (const MediaFile& file : model()->files()) {
            clips.append(file.clipName);
            clipFile.insert(file.clipName, file.fileName);
            // These bytes, read before any operation, are the reference that copies, moves, the
            // trash and the rescan are all compared against later.
            bytesOf.insert(file.fileName, readAll(file.filePath));
            QVERIFY2(file.filePath.startsWith(volume + QStringLiteral("/Avid MediaFiles/MXF/")),
                     qPrintable(file.filePath));
            QCOMPARE(file.volumeRoot, volume);
            QCOMPARE(file.sizeBytes, qint64(bytesOf.value(file.fileName).size()));
            QVERIFY(!file.masterMobId.isEmpty());
        }
        clips.sort();
        // Folder 1 is numbered 1–6 and folder 2 from 20, giving 20–22. The list is in string
        // order, hence "Clip 20" before "Clip 3".
        QCOMPARE(
            clips,
            (QStringList{"Clip 1", "Clip 2", "Clip 20", "Clip 21", "Clip 22", "Clip 3", "Clip 4", "Clip 5", "Clip 6"}));
        QCOMPARE(bytesOf.value(fileOf(QStringLiteral("Clip 1"))).size(), 9 * 1024 * 1024 + 17);

        // Every third clip of folder 1 is audio (Clip 3 and Clip 6), and Clip 22 is audio too, as
        // the Audio tab check in the next stage shows. That makes 3 audio and 6 video.
        QCOMPARE(tabs()->tabText(0), QStringLiteral("All (9)"));
        QCOMPARE(tabs()->tabText(1), QStringLiteral("Video (6)"));
        QCOMPARE(tabs()->tabText(2), QStringLiteral("Audio (3)"));
        QStringList names;
        for (int i = 0; i < projects()->count(); ++i)
            names.append(projects()->item(i)->text());
        QCOMPARE(names, (QStringList{"Documentary", "Feature"}));
        QTRY_COMPARE(get<QLabel>("fileCountLabel")->text(), QStringLiteral("9 files"));
        QVERIFY(get<QPushButton>("rebalanceButton")->isEnabled());
        // Set last, so any earlier failure leaves the later stages skipping.
        scanned = true;
    }

    void tabProjectAndSearchNarrowTheTable()
    {
        if (!scanned)
            QSKIP("needs the scan stage, which failed");
        // Tab 2 is the Audio tab, as the tab texts checked in the scan stage show.
        clickTab(2);
        QCOMPARE(sortedVisibleClips(), (QStringList{"Clip 22", "Clip 3", "Clip 6"}));
        QCOMPARE(chipTexts(), QStringList{QStringLiteral("Type: Audio  \u2715")});

        // The project is selected through the item rather than a click. Documentary narrows the
        // audio clips to Clip 3 and Clip 6, dropping Feature's Clip 22.
        projects()->findItems(QStringLiteral("Documentary"), Qt::MatchExactly).value(0)->setSelected(true);
        QCOMPARE(sortedVisibleClips(), (QStringList{"Clip 3", "Clip 6"}));
        QTRY_COMPARE(get<QLabel>("fileCountLabel")->text(), QStringLiteral("2 files (filtered from 9)"));

        search()->setFocus();
        QTest::keyClicks(search(), QStringLiteral("Clip 6"));
        QTRY_COMPARE(sortedVisibleClips(), QStringList{QStringLiteral("Clip 6")});
        // Three chips: one each for the type, the project and the search text.
        QCOMPARE(chipTexts().size(), 3);

        // Escape clears the search, the projects and the tab at once.
        activateMainWindow();
        // The key goes to the search field, but it is handled as a window shortcut, which is why
        // the main window was activated just before.
        QTest::keyClick(search(), Qt::Key_Escape);
        QVERIFY(search()->text().isEmpty());
        QVERIFY(projects()->selectedItems().isEmpty());
        QCOMPARE(tabs()->currentIndex(), 0);
        QTRY_COMPARE(proxy()->rowCount(), 9);
        QVERIFY(chipTexts().isEmpty());
    }

    // A bin written as the editing application writes it, dropped on the
    // dialog: its clips alone stay in the table; the export writes them.
    void binFilterAndCsvExport()
    {
        if (!scanned)
            QSKIP("needs the scan stage, which failed");
        QHash<QString, MediaFile> byClip;
        for (const MediaFile& file : model()->files())
            byClip.insert(file.clipName, file);
        // Builds a bin holding the master mob ids of three clips, with filler blocks around them.
        AvbWriter writer;
        writer.filler(64, 3);
        for (const char* clip : {"Clip 1", "Clip 2", "Clip 20"}) {
            const MediaFile file = byClip.value(QLatin1String(clip));
            // The masterMobId text is hex with dots between groups; once the dots are removed,
            // fromHex gives the raw bytes written into the bin.
            writer.taggedMobId(QByteArray::fromHex(file.masterMobId.toLatin1().replace('.', QByteArray())))
                .filler(48, 5);
        }
        const QString binPath = root.filePath(QStringLiteral("bins/Selects.avb"));
        QVERIFY(QDir().mkpath(QFileInfo(binPath).absolutePath()));
        QVERIFY(writer.writeFile(binPath));

        qsizetype before = lines().size();
        QTest::mouseClick(get<QPushButton>("filterByBinButton"), Qt::LeftButton);
        auto* dialog = window->findChild<BinFilterDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        // The bin file is dropped onto the dialog itself, reusing the same drop helper as for
        // volumes.
        dropFolders(dialog, {binPath});
        QTRY_COMPARE(dialog->chain().size(), 1);
        QCOMPARE(child<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("1 loaded, 1 ticked"));
        QTest::mouseClick(child<QPushButton>(dialog, "doneButton"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(sortedVisibleClips(), (QStringList{"Clip 1", "Clip 2", "Clip 20"}));
        QCOMPARE(chipTexts(), QStringList{QStringLiteral("Bin: Selects  \u2715")});
        bool active = false;
        // Any new line beginning with this prefix counts; the rest of the line is not checked.
        for (const QString& line : linesSince(before))
            active = active || line.startsWith(QStringLiteral("[INFO] [binfilter] Bin filter active \u2014 "));
        QVERIFY(active);

        // Export with nothing selected: every visible row, in the table's order.
        table()->selectionModel()->clearSelection();
        // Sorted descending, and the export follows the table's order. The first record must
        // therefore be "Clip 20", the largest of Clip 1, Clip 2 and Clip 20 in string order.
        table()->sortByColumn(0, Qt::DescendingOrder);
        QList<MediaFile> visible;
        // The visible rows are captured in proxy order before the export, so record i can be
        // compared with row i.
        for (int row = 0; row < proxy()->rowCount(); ++row)
            visible.append(windowtest::table(window.get())->fileAtProxyRow(row));
        const QString csv = root.filePath(QStringLiteral("out/selects.csv"));
        QVERIFY(QDir().mkpath(QFileInfo(csv).absolutePath()));
        // The dialog is driven through its file-name field and accept(). The driver matches it by
        // class name, which requires the dialog to be a QFileDialog widget and not a native one.
        expectModal(QStringLiteral("QFileDialog"), [csv](QWidget* widget) {
            auto* name = widget->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(csv);
            qobject_cast<QDialog*>(widget)->accept();
        });
        before = lines().size();
        QTest::mouseClick(get<QPushButton>("exportCsvButton"), Qt::LeftButton);
        QTRY_VERIFY(modals.allMet());
        QTRY_VERIFY_WITH_TIMEOUT(get<QPushButton>("exportCsvButton")->isEnabled(), 10000);
        QTRY_VERIFY(linesSince(before).contains(QStringLiteral("[INFO] [export] Exported 3 records to ") + csv));
        // The first new line must be the "Exporting" line, so the start is logged before the
        // "Exported" line checked above.
        QCOMPARE(linesSince(before).first(), QStringLiteral("[INFO] [export] Exporting 3 records to ") + csv);

        const QByteArray content = readAll(csv);
        // The file starts with the 3-byte UTF-8 byte order mark, which mid(3) strips before
        // splitting.
        QVERIFY(content.startsWith("\xEF\xBB\xBF"));
        QStringList rows = QString::fromUtf8(content.mid(3)).split(QLatin1Char('\n'));
        // The final newline leaves an empty last element; after removing it, a header and three
        // records give 4 rows.
        QCOMPARE(rows.takeLast(), QString());
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows.takeFirst().startsWith(QStringLiteral("Clip Name,Filename,Project,Bin,Kind,")));
        for (int i = 0; i < rows.size(); ++i) {
            // No field of these records holds a comma, a quote or a line break.
            QStringList fields = rows.at(i).split(QLatin1Char(','));
            // Splitting on commas is enough, since no field here holds a comma; each record must
            // have 22 columns.
            QCOMPARE(fields.size(), 22);
            for (QString& field : fields) {
                // Quoted fields lose their surrounding quotes before comparison; unquoted fields
                // are compared as they are.
                if (field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
                    field = field.mid(1, field.size() - 2);
            }
            const MediaFile& file = visible.at(i);
            QCOMPARE(fields.at(0), file.clipName);
            QCOMPARE(fields.at(1), file.fileName);
            QCOMPARE(fields.at(2), file.project);
            QCOMPARE(fields.at(4), file.kind == 1 ? QStringLiteral("Audio") : QStringLiteral("Video"));
            // The size is in decimal megabytes with one decimal place; Clip 1's 9437201 bytes give
            // "9.4".
            QCOMPARE(fields.at(13), QString::number(double(file.sizeBytes) / 1000000.0, 'f', 1));
            QCOMPARE(fields.at(15), file.folder);
            QCOMPARE(fields.at(16), file.filePath);
            QCOMPARE(fields.at(17), file.mobId);
            QCOMPARE(fields.at(18), file.masterMobId);
        }
        // The raw first record begins with the clip name in quotes, which shows that the export
        // quotes this field.
        QCOMPARE(rows.at(0).section(QLatin1Char(','), 0, 0), QStringLiteral("\"Clip 20\""));

        // The bin chip ends the filter; the loaded bin stays in the dialog.
        before = lines().size();
        QPushButton* chip = chipStartingWith(QStringLiteral("Bin: "));
        QVERIFY(chip);
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(proxy()->rowCount(), 9);
        QVERIFY(linesSince(before).contains(QStringLiteral("[INFO] [binfilter] Bin filter cleared")));
        // Clicking the chip empties the active chain, while the bin stays loaded in the dialog for
        // later use.
        QVERIFY(dialog->chain().isEmpty());
        QCOMPARE(dialog->loadedBins().size(), 1);
        table()->sortByColumn(0, Qt::AscendingOrder);

        // With rows selected the export asks first; "Selected" writes them alone.
        selectClips({QStringLiteral("Clip 2"), QStringLiteral("Clip 21")});
        if (QTest::currentTestFailed())
            return;
        // The selection is read in the table's own order; each row of the picked export is
        // expected in this same order.
        const QList<MediaFile> chosen = windowtest::table(window.get())->selectedFiles();
        const QString picked = root.filePath(QStringLiteral("out/picked.csv"));
        expectModal(QStringLiteral("QMessageBox"), [](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Export CSV"));
            QCOMPARE(box->text(), QStringLiteral("Export all rows, or only the selected rows?"));
            // The question box must offer "Selected" as its default, so pressing Enter exports the
            // selection.
            QCOMPARE(box->defaultButton()->text().remove(QLatin1Char('&')), QStringLiteral("Selected"));
            clickButton(QStringLiteral("Selected"))(box);
        });
        expectModal(QStringLiteral("QFileDialog"), [picked](QWidget* widget) {
            widget->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(picked);
            qobject_cast<QDialog*>(widget)->accept();
        });
        before = lines().size();
        QTest::mouseClick(get<QPushButton>("exportCsvButton"), Qt::LeftButton);
        QTRY_VERIFY(modals.allMet());
        QTRY_VERIFY_WITH_TIMEOUT(
            linesSince(before).contains(QStringLiteral("[INFO] [export] Exported 2 selected records to ") + picked),
            10000);
        QStringList pickedRows = QString::fromUtf8(readAll(picked).mid(3)).split(QLatin1Char('\n'));
        QCOMPARE(pickedRows.size(), 4); // header, two rows, the empty end
        // Each record must begin with the quoted clip name and file name of the matching selected
        // file, in the order the selection returned them.
        for (int i = 0; i < chosen.size(); ++i)
            QVERIFY2(pickedRows.at(i + 1).startsWith(csvQuote(chosen.at(i).clipName) + QLatin1Char(',')
                                                     + csvQuote(chosen.at(i).fileName) + QLatin1Char(',')),
                     qPrintable(pickedRows.at(i + 1)));
        table()->selectionModel()->clearSelection();
    }

    void copySelectedRows()
    {
        if (!scanned)
            QSKIP("needs the scan stage, which failed");
        // The backup lies outside the fixture volume.
        const QString backup = root.filePath(QStringLiteral("Backup"));
        QVERIFY(QDir().mkpath(backup));
        const QStringList clips = {QStringLiteral("Clip 1"), QStringLiteral("Clip 3"), QStringLiteral("Clip 20")};
        selectClips(clips);
        if (QTest::currentTestFailed())
            return;
        const qsizetype before = lines().size();
        expectModal(QStringLiteral("manageMediaDialog"), manage("copyRadio", backup, true));
        QTest::mouseClick(get<QPushButton>("manageMediaButton"), Qt::LeftButton);
        waitForFinish(before);
        QVERIFY(modals.allMet());

        const QStringList log = linesSince(before);
        QCOMPARE(log.first(), QStringLiteral("[INFO] [ops] Copying 3 files to ") + backup);
        for (const QString& clip : clips)
            QVERIFY2(log.contains(QStringLiteral("[INFO] [ops] %1 done").arg(fileOf(clip))), qPrintable(clip));
        QVERIFY2(log.contains(QStringLiteral("[INFO] [ops] Complete: 3 ok, 0 failed")), qPrintable(log.join('\n')));
        // A copy keeps every row in the table, so no "Removed" line may appear.
        for (const QString& line : log)
            QVERIFY2(!line.contains(QLatin1String("Removed")), qPrintable(line));

        for (const QString& clip : clips) {
            // Clip 20 comes from folder 2; Clip 1 and Clip 3 come from folder 1.
            const QString folder = clip == QLatin1String("Clip 20") ? QStringLiteral("2") : QStringLiteral("1");
            const QString copy =
                backup + QStringLiteral("/Avid MediaFiles/MXF/") + folder + QLatin1Char('/') + fileOf(clip);
            QCOMPARE(readAll(copy), bytesOf.value(fileOf(clip)));
            // The source files are still in place and unchanged.
            QCOMPARE(readAll(sourceOf(clip)), bytesOf.value(fileOf(clip)));
        }
        QCOMPARE(model()->rowCount(), 9);
        QTRY_COMPARE(tabs()->tabText(0), QStringLiteral("All (9)"));
        // A finished copy leaves no journal behind.
        QVERIFY(journals().isEmpty());

        // The same two again: both names are taken, Keep Both gives the new
        // copies free names and leaves the first copies alone.
        const QStringList again = {QStringLiteral("Clip 1"), QStringLiteral("Clip 3")};
        selectClips(again);
        if (QTest::currentTestFailed())
            return;
        const qsizetype second = lines().size();
        expectModal(QStringLiteral("manageMediaDialog"), manage("copyRadio", backup, true, MediaManager::KeepBoth));
        QTest::mouseClick(get<QPushButton>("manageMediaButton"), Qt::LeftButton);
        waitForFinish(second);
        QVERIFY(modals.allMet());
        QVERIFY(linesSince(second).contains(QStringLiteral("[INFO] [ops] Complete: 2 ok, 0 failed")));
        const QString folderOne = backup + QStringLiteral("/Avid MediaFiles/MXF/1/");
        for (const QString& clip : again) {
            const QString name = fileOf(clip);
            QCOMPARE(readAll(folderOne + name), bytesOf.value(name));
            // A second copy of "X.mxf" is named "X.Copy.01.mxf". The code assumes the scanned
            // files end in ".mxf".
            QCOMPARE(readAll(folderOne + QFileInfo(name).completeBaseName() + QStringLiteral(".Copy.01.mxf")),
                     bytesOf.value(name));
        }
        // The originals and new copies of Clip 1 and Clip 3 make 4 files. Hidden files are counted
        // too, so no hidden leftover is allowed.
        QCOMPARE(QDir(folderOne).entryList(QDir::Files | QDir::Hidden).size(), 4);
        QCOMPARE(model()->rowCount(), 9);
    }

    void moveSomeRows()
    {
        if (!scanned)
            QSKIP("needs the scan stage, which failed");
        // The archive is on the same volume, outside the MXF tree the scan reads.
        const QString archive = volume + QStringLiteral("/Archive");
        QVERIFY(QDir().mkpath(archive));
        const QStringList clips = {QStringLiteral("Clip 4"), QStringLiteral("Clip 22")};
        // An older file of the same name waits at the destination: replaced.
        QVERIFY(writeFile(archive + QLatin1Char('/') + fileOf(QStringLiteral("Clip 22")), "an older take"));
        QStringList sources;
        // The source paths are taken before the move, because sourceOf reads the model and the
        // moved rows leave it.
        for (const QString& clip : clips)
            sources.append(sourceOf(clip));
        selectClips(clips);
        if (QTest::currentTestFailed())
            return;
        const qsizetype before = lines().size();
        expectModal(QStringLiteral("manageMediaDialog"), manage("moveRadio", archive, false, MediaManager::Replace));
        QTest::mouseClick(get<QPushButton>("manageMediaButton"), Qt::LeftButton);
        waitForFinish(before);
        QVERIFY(modals.allMet());

        const QStringList log = linesSince(before);
        QCOMPARE(log.first(), QStringLiteral("[INFO] [ops] Moving 2 files to ") + archive);
        const qsizetype finish = log.indexOf(QStringLiteral("[INFO] [ops] Complete: 2 ok, 0 failed"));
        QVERIFY(finish >= 0);
        // Removing the rows from the table is logged immediately after the completion line.
        QCOMPARE(log.value(finish + 1), QStringLiteral("[INFO] [ops] Removed 2 files from table"));
        for (int i = 0; i < clips.size(); ++i) {
            QCOMPARE(readAll(archive + QLatin1Char('/') + fileOf(clips.at(i))), bytesOf.value(fileOf(clips.at(i))));
            QVERIFY(!QFileInfo::exists(sources.at(i)));
            QCOMPARE(proxyRowOf(window.get(), clips.at(i)), -1);
        }
        // Nothing set aside is left behind.
        QCOMPARE(QDir(archive).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // 9 - 2 = 7 rows remain. Audio drops from 3 to 2 because Clip 22 was audio.
        QCOMPARE(model()->rowCount(), 7);
        QTRY_COMPARE(tabs()->tabText(0), QStringLiteral("All (7)"));
        QTRY_COMPARE(tabs()->tabText(2), QStringLiteral("Audio (2)"));
        QTRY_COMPARE(get<QLabel>("fileCountLabel")->text(), QStringLiteral("7 files"));
        QVERIFY(journals().isEmpty());
    }

    void deleteSomeRows()
    {
        if (!scanned)
            QSKIP("needs the scan stage, which failed");
        // Clip 6 comes from folder 1 and Clip 21 from folder 2.
        const QStringList clips = {QStringLiteral("Clip 6"), QStringLiteral("Clip 21")};
        QStringList sources;
        for (const QString& clip : clips)
            sources.append(sourceOf(clip));
        selectClips(clips);
        if (QTest::currentTestFailed())
            return;
        // The trash folder sits under the volume that CLIPHARBOUR_TRASH_ROOT points to, as set in
        // initTestCase.
        const QString trash = volume + QStringLiteral("/_ClipHarbour_Trash");
        const qsizetype before = lines().size();
        expectModal(QStringLiteral("manageMediaDialog"), manage("deleteRadio", QString()));
        // A second modal window, the trash notice, follows the dialog; it is matched by object
        // name.
        expectModal(QStringLiteral("clipHarbourTrashNotice"), [](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("<b>2 file(s) moved to the ClipHarbour Trash</b>"));
            clickButton(QStringLiteral("OK"))(box);
        });
        QTest::mouseClick(get<QPushButton>("manageMediaButton"), Qt::LeftButton);
        waitForFinish(before);
        QTRY_VERIFY(modals.allMet());

        const QStringList log = linesSince(before);
        QVERIFY(log.contains(QStringLiteral("[INFO] [ops] 2 file(s) moved to ClipHarbour Trash at ") + trash));
        QVERIFY(log.contains(QStringLiteral("[INFO] [ops] Removed 2 files from table")));
        for (int i = 0; i < clips.size(); ++i) {
            QVERIFY(!QFileInfo::exists(sources.at(i)));
            // The trash keeps the "Avid MediaFiles/MXF/<folder>" layout of each file's origin.
            const QString folder = QFileInfo(sources.at(i)).dir().dirName();
            QCOMPARE(readAll(trash + QStringLiteral("/Avid MediaFiles/MXF/") + folder + QLatin1Char('/')
                             + fileOf(clips.at(i))),
                     bytesOf.value(fileOf(clips.at(i))));
        }
        // 7 - 2 = 5 rows remain.
        QCOMPARE(model()->rowCount(), 5);
        QTRY_COMPARE(tabs()->tabText(0), QStringLiteral("All (5)"));
        QTRY_COMPARE(get<QLabel>("fileCountLabel")->text(), QStringLiteral("5 files"));
        // The size label must show formatSize of the sum of the remaining files' sizes.
        qint64 bytes = 0;
        for (const MediaFile& file : model()->files())
            bytes += file.sizeBytes;
        QTRY_COMPARE(get<QLabel>("sizeLabel")->text(), formatSize(bytes));
        QVERIFY(journals().isEmpty());
    }

    // A new scan of the volume finds exactly what is left, with its bytes:
    // neither the moved files nor the trash are taken for media.
    void rescanFindsWhatIsLeft()
    {
        if (!scanned)
            QSKIP("needs the scan stage, which failed");
        auto* list = get<VolumeListWidget>("volumeList");
        list->clearSelection();
        // Dropping a path that is already listed selects its entry without adding another; the
        // count is not checked here.
        dropFolders(list->viewport(), {volume}); // selects the listed entry again
        QCOMPARE(list->selectedRootPaths(), QStringList{volume});
        // 9 files, minus 2 moved into Archive and 2 trashed, leaves 5. A result of 5 also shows
        // that neither Archive nor the trash was scanned.
        scanSelected(5);
        QStringList expected;
        for (const char* clip : {"Clip 1", "Clip 2", "Clip 20", "Clip 3", "Clip 5"})
            expected.append(fileOf(QLatin1String(clip)));
        expected.sort();
        // The five files left are those of Clip 1, 2, 20, 3 and 5.
        QCOMPARE(tableFileNames(), expected);
        for (const MediaFile& file : model()->files())
            QCOMPARE(readAll(file.filePath), bytesOf.value(file.fileName));
    }
    void rebalanceAnOversizedFolder()
    {
        // More files than one folder may hold: three clips the folder's
        // databases describe and tiny files of their own bytes that the scan
        // lists as media all the same (no header to read, no reference).
        const QString mxf = oversized + QStringLiteral("/Avid MediaFiles/MXF");
        AvidVolumeFixture big(oversized);
        // Three described clips, numbered from 70, under the "Big" project.
        QVERIFY(!big.addFolder(AvidVolumeFixture::numberedFolder(QStringLiteral("1"), 3, 70, QStringLiteral("Big")))
                     .isEmpty());
        // 5050 - 3 = 5047 filler files, named R00000.mxf to R05046.mxf with five zero-padded
        // digits.
        for (int i = 0; i < oversizedCount - 3; ++i) {
            const QString name = QStringLiteral("R%1.mxf").arg(i, 5, 10, QLatin1Char('0'));
            QVERIFY(writeFile(mxf + QStringLiteral("/1/") + name, oversizedContent(name)));
        }
        QHash<QString, QByteArray> expected;
        // The two database files are left out of expected, so the disk check later treats any
        // survivor as an error.
        const QStringList databases = {QStringLiteral("msmFMID.pmr"), QStringLiteral("msmMMOB.mdb")};
        for (const QString& name : QDir(mxf + QStringLiteral("/1")).entryList(QDir::Files)) {
            if (!databases.contains(name))
                expected.insert(name, readAll(mxf + QStringLiteral("/1/") + name));
        }
        // 3 clip files + 5047 filler files = 5050.
        QCOMPARE(expected.size(), oversizedCount);
        addVolume(oversized);
        scanSelected(oversizedCount);
        for (const MediaFile& file : model()->files())
            QCOMPARE(file.folder, QStringLiteral("1"));

        const qsizetype before = lines().size();
        QString volumeLabel;
        QString summary;
        QString confirmation;
        QString result;
        // The plan is computed on the pool: act once the dialog offers it.
        expectModal(
            QStringLiteral("RebalanceDialog"),
            [&](QWidget* dialog) {
                // The labels are read before the click, while the dialog still shows the plan.
                volumeLabel = child<QComboBox>(dialog, "volumeCombo")->currentText();
                summary = child<QLabel>(dialog, "summaryLabel")->text();
                // The confirmation is a nested modal box: click from the event loop.
                QTimer::singleShot(0, child<QPushButton>(dialog, "rebalanceButton"), &QPushButton::click);
            },
            [](QWidget* dialog) { return child<QPushButton>(dialog, "rebalanceButton")->isEnabled(); });
        // The confirmation box is matched by its title.
        expectModal(QStringLiteral("Confirm Rebalance"), [&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            confirmation = box->text();
            // Cancel is the default button, so pressing Enter would not start the move.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
            clickButton(QStringLiteral("Rebalance"))(box);
        });
        // The same dialog is matched a second time, now waited on until its progress label starts
        // with "Done" or "Cancelled".
        expectModal(
            QStringLiteral("RebalanceDialog"),
            [&](QWidget* dialog) {
                result = child<QLabel>(dialog, "progressLabel")->text();
                auto* close = child<QPushButton>(dialog, "rebalanceButton");
                QCOMPARE(close->text(), QStringLiteral("Close"));
                QTest::mouseClick(close, Qt::LeftButton);
            },
            [](QWidget* dialog) {
                const QString text = child<QLabel>(dialog, "progressLabel")->text();
                return text.startsWith(QStringLiteral("Done")) || text.startsWith(QStringLiteral("Cancelled"));
            });
        // The spy is created before the click, because the rebalance ends with a rescan that
        // resets the model once.
        QSignalSpy rescanned(model(), &QAbstractItemModel::modelReset);
        QTest::mouseClick(get<QPushButton>("rebalanceButton"), Qt::LeftButton);
        // This check is not polled: it relies on the dialog's modal run, with all three
        // expectations, having ended inside the click.
        QVERIFY(modals.allMet());
        QTRY_COMPARE_WITH_TIMEOUT(rescanned.count(), 1, 60000);

        // 51 files move; the two affected folders are "1" and the new "2".
        QCOMPARE(summary,
                 QStringLiteral("<b>51</b> files moving&nbsp;&nbsp;|&nbsp;&nbsp;<b>2</b> folders "
                                "affected&nbsp;&nbsp;|&nbsp;&nbsp;<b>1</b> new folder"));
        QVERIFY2(confirmation.startsWith(
                     QStringLiteral("This will move 51 file(s) and create 1 new folder(s) on '%1'.").arg(volumeLabel)),
                 qPrintable(confirmation));
        QCOMPARE(result, QStringLiteral("Done \u2014 51 moved, 0 failed"));
        const QStringList log = linesSince(before);
        QCOMPARE(
            log.first(),
            QStringLiteral("[INFO] [rebalance] Opening rebalance dialog (1 volume(s), default '%1')").arg(volumeLabel));
        // Passes if any new line equals the completion text exactly.
        bool complete = false;
        for (const QString& line : log)
            complete = complete
                || line
                    == QLatin1String("[INFO] [rebalance] Rebalance complete: 51 moved, 0 failed, "
                                     "databases reset in 2 folders");
        QVERIFY2(complete, qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY(log.contains(QStringLiteral("[INFO] [rebalance] Re-scanning '%1' after rebalance").arg(oversized)));

        // On disk: no folder above capacity, every file once, with its bytes.
        QHash<QString, int> perFolder;
        QHash<QString, int> seen;
        // Hidden and system files are included, so any leftover file of that kind counts as a
        // stray.
        QDirIterator it(mxf, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileName();
            // Avid rebuilds the touched folders' databases: they are gone.
            QVERIFY2(!databases.contains(name), qPrintable(QStringLiteral("database left: ") + path));
            QVERIFY2(expected.contains(name), qPrintable(QStringLiteral("stray file ") + path));
            QCOMPARE(readAll(path), expected.value(name));
            ++seen[name];
            ++perFolder[QFileInfo(path).dir().dirName()];
        }
        // seen must have exactly as many names as expected, and each name count must be 1, so no
        // file is missing or doubled.
        QCOMPARE(seen.size(), expected.size());
        for (auto found = seen.cbegin(); found != seen.cend(); ++found)
            QVERIFY2(found.value() == 1, qPrintable(found.key()));
        for (auto folder = perFolder.cbegin(); folder != perFolder.cend(); ++folder)
            QVERIFY2(folder.value() <= folderCapacity, qPrintable(folder.key()));
        // Folder "1" keeps exactly 4999 files and folder "2" gets 51.
        QCOMPARE(perFolder.value(QStringLiteral("1")), folderCapacity);
        QCOMPARE(perFolder.value(QStringLiteral("2")), oversizedCount - folderCapacity);

        // The re-scan shows the volume as it now is.
        QTRY_VERIFY(get<QPushButton>("scanSelectedButton")->isEnabled());
        QCOMPARE(model()->rowCount(), oversizedCount);
        int inNewFolder = 0;
        for (const MediaFile& file : model()->files()) {
            // Each row's path must match its folder field, so the rescan saw the files where they
            // now are.
            QVERIFY(file.filePath.startsWith(mxf + QLatin1Char('/') + file.folder + QLatin1Char('/')));
            inNewFolder += file.folder == QLatin1String("2") ? 1 : 0;
        }
        QCOMPARE(inNewFolder, oversizedCount - folderCapacity);
        QVERIFY(journals().isEmpty());
    }

    // A move killed with SIGKILL in a child process after its first file,
    // then a new window: the recovery puts the moved files back and says so.
    void startAfterAKilledMoveRecoversIt()
    {
        // A third volume, used only for recovery.
        AvidVolumeFixture rescue(root.filePath(QStringLiteral("Rescue")));
        AvidVolumeFixture::Folder folder =
            AvidVolumeFixture::numberedFolder(QStringLiteral("1"), 3, 40, QStringLiteral("Rescue"));
        // The second file gets 2 MiB.
        folder.files[1].fileSize = 2 * 1024 * 1024;
        const QString source = rescue.addFolder(folder);
        QVERIFY(!source.isEmpty());
        // The child moves every file of the folder, the databases too.
        QHash<QString, QByteArray> originals;
        // Every file in the folder is recorded, the databases included, since the child moves all
        // of them.
        for (const QString& name : QDir(source).entryList(QDir::Files))
            originals.insert(name, readAll(source + QLatin1Char('/') + name));
        // The destination is under the rescue root, outside its MXF tree.
        const QString destination = rescue.root() + QStringLiteral("/Elsewhere");
        QVERIFY(QDir().mkpath(destination));

        // The road's window goes first, as a program that quit would.
        window.reset();
        // No journal may exist before the child runs, so the single journal found later must be
        // the child's.
        QVERIFY(journals().isEmpty());

        QProcess child;
        // The child's stderr is passed through to the test output, while its stdout stays readable
        // for the "go" line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(killedMoveFlag), source, destination});
        QVERIFY(child.waitForStarted(10000));
        // Blocks until the child's "go" line arrives, i.e. until the move has been started.
        QVERIFY(child.waitForReadyRead(30000));
        // Joins all journal files into one text; the checks only look for the "rec" records inside
        // it.
        auto journalText = [this] {
            QByteArray text;
            for (const QString& name : journals())
                text += readAll(journalDir() + QLatin1Char('/') + name);
            return text;
        };
        // Each item waits two seconds first: kill inside the second item's wait.
        QTRY_VERIFY_WITH_TIMEOUT(journalText().contains("\"rec\":\"done\""), 30000);
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        // CrashExit confirms that the child was killed rather than ending normally.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(journals().size(), 1);
        // With no "end" record, the journal still describes an open operation.
        QVERIFY2(!journalText().contains("\"rec\":\"end\""), journalText().constData());
        const QStringList moved = QDir(destination).entryList(QDir::Files);
        // At least one file has moved, but not all of them, so recovery has partial work to undo.
        QVERIFY2(!moved.isEmpty() && moved.size() < originals.size(), qPrintable(moved.join(", ")));

        QString boxText;
        QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
        // The expectation is queued before the window exists, because the notice opens during
        // start-up.
        expectModal(QStringLiteral("recoveryNotice"), [&boxText, &boxIcon](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Recovered from an interrupted operation"));
            boxText = box->text();
            boxIcon = box->icon();
            clickButton(QStringLiteral("OK"))(box);
        });
        // createWindow waits until the recovery watcher is gone, so recovery has run by the time
        // it returns.
        createWindow();
        QTRY_VERIFY(modals.allMet());

        // The number of files put back must equal the number the child had moved.
        QVERIFY2(
            lines().contains(QStringLiteral("[INFO] [app] Recovered 1 interrupted operation(s); %1 file(s) put back.")
                                 .arg(moved.size())),
            qPrintable(lines().join(QLatin1Char('\n'))));
        QCOMPARE(boxIcon, QMessageBox::Information);
        QCOMPARE(boxText,
                 QStringLiteral("Recovered an interrupted move \u2014 %1 file(s) put back.").arg(moved.size()));
        // The destination must be empty, hidden files included.
        QVERIFY(QDir(destination).entryList(QDir::Files | QDir::Hidden).isEmpty());
        for (auto original = originals.cbegin(); original != originals.cend(); ++original)
            QCOMPARE(readAll(source + QLatin1Char('/') + original.key()), original.value());
        // The source holds exactly as many files as before, so nothing is doubled.
        QCOMPARE(QDir(source).entryList(QDir::Files | QDir::Hidden).size(), originals.size());

        // The new window lists the rescued media again.
        addVolume(rescue.root());
        // The three clips are found again where they started.
        scanSelected(3);

        // The journal was handled: the next start is quiet and leaves none.
        window.reset();
        createWindow();
        for (const QString& line : lines())
            QVERIFY2(!line.contains(QLatin1String("Recovered")), qPrintable(line));
        QVERIFY(journals().isEmpty());
    }
};

int main(int argc, char** argv)
{
    // This check comes before any QApplication is built, so the child never creates a GUI
    // application.
    if (argc >= 2 && qstrcmp(argv[1], killedMoveFlag) == 0)
        return runKilledMoveChild(argc, argv);
    QApplication app(argc, argv);
    // A fixed 96 DPI keeps sizes and layouts independent of the screen in use.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestWholeProgram test;
    // Records the source directory so Qt Test can locate files relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wholeprogram.moc"
