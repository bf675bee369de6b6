/*
 * Checks the Debug menu's "Vomit" action against a real MainWindow without any real media. Each
 * test gets a fresh window from init() and triggers the action through findAction. It then
 * inspects the visible top-level windows parented to the main window. The checks cover the nine
 * windows each trigger opens, their titles and kinds, and their cascade positions. They also cover
 * the console line, the summary table of the demo rows, and that closing, cancelling or pressing
 * Escape in one window removes only that window. The main window's search, cancel and worker are
 * left untouched.
 */
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

#include "core/logging.h"
#include "core/mediafile.h"
#include "ops/mediamanager.h"
#include "tests/support/windowtestsupport.h"
#include "ui/demomediafiles.h"
#include "ui/binfilter/binfilterdialog.h"
#include "ui/fileops/managemediadialog.h"
#include "ui/mainwindow.h"
#include "ui/progressdialog.h"
#include "ui/rebalance/rebalancedialog.h"
#include "ui/table/mediafilterproxy.h"

namespace {

// Depth-first over every QAction below root; the first whose text matches exactly wins, so a text
// carrying a mnemonic ampersand would not match "Vomit".
QAction* findAction(QWidget* root, const QString& text)
{
    for (QAction* action : root->findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    // No match gives null, which the caller's QVERIFY turns into a failure.
    return nullptr;
}

} // namespace

// Debug > Vomit: every dialog at once on made-up rows, touching nothing real.
class TestShowcase : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Made in init() and destroyed in cleanup(), so every test starts with no showcase windows;
    // dialogs parented to it go with it.
    std::unique_ptr<MainWindow> window;

    // Dialogs with a parent are still top-level windows, so they appear in topLevelWidgets(). Only
    // visible ones whose parent is this window count, which leaves out hidden or unrelated
    // windows.
    QList<QWidget*> showcaseWindows() const
    {
        QList<QWidget*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget != window.get() && widget->isVisible() && widget->parentWidget() == window.get())
                found.append(widget);
        }
        return found;
    }

    // A failed QVERIFY here returns from this helper only, not from the calling test, which then
    // checks whatever is open.
    void vomit()
    {
        QAction* action = findAction(window.get(), QStringLiteral("Vomit"));
        QVERIFY(action);
        action->trigger();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        windowtest::useTemporaryHome(home);
    }

    // Shown and exposed before any test runs, so the geometry the cascade is measured from is the
    // one on screen.
    void init()
    {
        window = std::make_unique<MainWindow>();
        window->move(100, 80);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup() { window.reset(); }

    // demoMediaFiles() is a fixed set: four rows, three in MyFilm and the third under "No
    // reference". The second row alone carries audio values, and all four share duration, bin and
    // mob id.
    void demoRows()
    {
        const QList<MediaFile> rows = demoMediaFiles();
        QCOMPARE(rows.size(), 4);
        QStringList projects;
        for (const MediaFile& row : rows)
            projects.append(row.project);
        QCOMPARE(projects, (QStringList{"MyFilm", "MyFilm", "No reference", "MyFilm"}));
        QCOMPARE(rows.at(1).kind, 1);
        QCOMPARE(rows.at(1).audioSampleRate, 48000);
        QCOMPARE(rows.at(1).channelCount, 2);
        QCOMPARE(rows.at(0).audioSampleRate, 0);
        QVERIFY(rows.at(2).noReference);
        QVERIFY(!rows.at(2).noProject);
        QCOMPARE(rows.at(2).filePath, QStringLiteral("/Volumes/EDIT/Avid MediaFiles/MXF/23/A11B22C33D44.mxf"));
        QCOMPARE(rows.at(3).sizeBytes, 1100000000LL);
        for (const MediaFile& row : rows) {
            QCOMPARE(row.durationFrames, 240);
            QCOMPARE(row.bin, QStringLiteral("Rushes"));
            QCOMPARE(row.mobId, QStringLiteral("060a2b34.01010105.01010f10.13000000"));
        }
    }

    void opensNineWindowsInTheCascade()
    {
        vomit();
        const QList<QWidget*> shown = showcaseWindows();
        QCOMPARE(shown.size(), 9);

        QStringList actualTitles;
        for (QWidget* widget : shown)
            actualTitles.append(widget->windowTitle());
        QVERIFY(actualTitles.contains(QStringLiteral("ClipHarbour Trash")));
        QVERIFY(actualTitles.contains(QStringLiteral("Recovered from an interrupted operation")));
        QVERIFY(actualTitles.contains(QStringLiteral("ClipHarbour closed unexpectedly")));

        // Each kind appears once, non-modal and deleting itself when closed.
        QCOMPARE(window->findChildren<ManageMediaDialog*>().size(), 1);
        QCOMPARE(window->findChildren<RebalanceDialog*>().size(), 1);
        QCOMPARE(window->findChildren<BinFilterDialog*>().size(), 1);
        // The cascade starts 70 right and 50 down from the main window's client top-left and steps
        // 34 by 30. For example, the ninth window sits at base + (272, 240).
        const QPoint base = window->geometry().topLeft() + QPoint(70, 50);
        QList<QPoint> positions;
        for (QWidget* widget : shown) {
            QVERIFY(widget->testAttribute(Qt::WA_DeleteOnClose));
            QCOMPARE(widget->windowModality(), Qt::NonModal);
            positions.append(widget->pos() - base);
        }
        // Sorting by x puts the offsets in cascade order whatever order topLevelWidgets() returned
        // them in.
        std::sort(positions.begin(), positions.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
        for (int k = 0; k < 9; ++k)
            QCOMPARE(positions.at(k), QPoint(34 * k, 30 * k));

        // The crash message box is the last of the nine, k = 8.
        auto* crash = qobject_cast<QMessageBox*>(*std::find_if(shown.begin(), shown.end(), [](QWidget* w) {
            return w->windowTitle() == QStringLiteral("ClipHarbour closed unexpectedly");
        }));
        QVERIFY(crash);
        QCOMPARE(crash->pos() - base, QPoint(34 * 8, 30 * 8));

        // The first QPlainTextEdit under the window is taken as its console.
        QVERIFY(window->findChild<QPlainTextEdit*>()->toPlainText().contains(
            QStringLiteral("[INFO] [app] Vomited 9 dialog(s)")));
        // Every window opened must be non-modal; if one is modal, its class and title are printed.
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY2(!modal,
                 modal ? qPrintable(modal->metaObject()->className() + QStringLiteral(" ") + modal->windowTitle())
                       : "");
    }

    // The summary is the table whose first header reads "Project". Its first four columns per row
    // are joined with '|' and sorted, so row order does not matter.
    void summaryOfTheDemoRows()
    {
        vomit();
        QAbstractItemModel* summary = nullptr;
        for (QWidget* widget : showcaseWindows()) {
            for (QTableView* view : widget->findChildren<QTableView*>()) {
                if (view->model()->headerData(0, Qt::Horizontal).toString() == QStringLiteral("Project"))
                    summary = view->model();
            }
        }
        QVERIFY(summary);
        QStringList rows;
        for (int row = 0; row < summary->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < 4; ++column)
                cells.append(summary->index(row, column).data().toString());
            rows.append(cells.join(QLatin1Char('|')));
        }
        rows.sort();
        QCOMPARE(rows, (QStringList{"MyFilm|2|1|1", "No reference|1|0|1"}));
    }

    // Windows delete themselves on close through the event loop, so QTRY waits for the QPointer to
    // go null; the main window must stay up after each, the last one included.
    void closingOneLeavesTheRest()
    {
        vomit();
        // Each of the nine in turn, whatever kind it is.
        for (int left = 9; left > 0; --left) {
            const QList<QWidget*> shown = showcaseWindows();
            QCOMPARE(shown.size(), left);
            QPointer<QWidget> first = shown.first();
            const QString title = first->windowTitle();
            first->close();
            QTRY_VERIFY2(first.isNull(), qPrintable(title));
            QVERIFY(window->isVisible());
        }
    }

    // A second trigger opens nine more rather than reusing the first set.
    void twiceOpensEighteen()
    {
        vomit();
        vomit();
        QCOMPARE(showcaseWindows().size(), 18);
    }

    // The demo progress dialog is a visible ProgressDialog child. Its cancel button must close
    // only that dialog: the manager's stop flag stays false, no "Cancel requested" line is logged,
    // and no "progress" dialog gets created.
    void progressCancelOnlyClosesItself()
    {
        vomit();
        ProgressDialog* demo = nullptr;
        for (ProgressDialog* dialog : window->findChildren<ProgressDialog*>()) {
            if (dialog->isVisible())
                demo = dialog;
        }
        QVERIFY(demo);
        auto* manager = windowtest::child<MediaManager>(window.get(), "mediaManager");
        QVERIFY(!manager->worker.stopRequested.load());
        QPointer<ProgressDialog> guard = demo;
        QPushButton* cancel = nullptr;
        // The last QPushButton found in the dialog is taken as its cancel button.
        for (QPushButton* button : demo->findChildren<QPushButton*>())
            cancel = button;
        QVERIFY(cancel);
        cancel->click();
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(showcaseWindows().size(), 8);
        // The window's own progress dialog, made on first need, was never involved,
        // nor the window's cancel: no line, and a running operation would go on.
        QVERIFY(!window->findChild<ProgressDialog*>(QStringLiteral("progress")));
        QVERIFY(!windowtest::consoleLines(window.get()).contains(QStringLiteral("[WARN] [app] Cancel requested")));
        QVERIFY(!manager->worker.stopRequested.load());
    }

    // Escape in a showcase tool window is that window's own: it closes it and
    // leaves the main window's search as it was.
    void escapeClosesTheToolWindows_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("manage media") << QStringLiteral("Manage Media");
        QTest::newRow("rebalance") << QStringLiteral("Rebalance (Demo)");
        QTest::newRow("bin filter") << QStringLiteral("Filter by Bin");
    }

    // The search text is set before the showcase opens, so a change to it would show that Escape
    // reached the main window. The key goes to the tool's focus widget, or to the tool itself when
    // nothing has focus.
    void escapeClosesTheToolWindows()
    {
        QFETCH(QString, title);
        auto* search = windowtest::child<QLineEdit>(window.get(), "searchField");
        search->setText(QStringLiteral("clip"));
        vomit();
        QPointer<QWidget> tool;
        for (QWidget* widget : showcaseWindows()) {
            if (widget->windowTitle() == title)
                tool = widget;
        }
        QVERIFY(tool);
        tool->activateWindow();
        // Active in its own right, not only through its parent.
        QTRY_COMPARE(QApplication::activeWindow(), tool.data());
        QTest::keyClick(tool->focusWidget() ? tool->focusWidget() : tool.data(), Qt::Key_Escape);
        QTRY_VERIFY(tool.isNull());
        QCOMPARE(search->text(), QStringLiteral("clip"));
        QCOMPARE(showcaseWindows().size(), 8);
    }

    // The Done button closes the bin filter dialog, and its delete-on-close removes it, leaving
    // eight windows.
    void binFilterDoneDeletesIt()
    {
        vomit();
        QList<BinFilterDialog*> dialogs = window->findChildren<BinFilterDialog*>();
        QCOMPARE(dialogs.size(), 1);
        QPointer<BinFilterDialog> dialog = dialogs.first();
        QTest::mouseClick(windowtest::child<QPushButton>(dialog, "doneButton"), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(showcaseWindows().size(), 8);
    }
};

// QTEST_MAIN creates the QApplication before TestShowcase runs.
QTEST_MAIN(TestShowcase)
#include "tst_showcase.moc"
