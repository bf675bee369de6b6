/*
 * Checks that every menu entry of MainWindow, found by the texts of its menu path, is enabled and
 * produces its expected effect when triggered. Each data row gives the entry path, whether demo
 * rows must be loaded and the first one selected, and an effect string; triggers() splits that
 * string into a kind and a target and checks the matching outcome. While a row runs, a 20 ms timer
 * dismisses whatever modal widget is active and records its class and title. This lets a trigger
 * that opens a modal dialog return, and the dialog can still be checked afterwards. init builds a
 * fresh window and resets the debug switches, and cleanup closes leftovers and restores the
 * switches and the fusion style, so no row sees another row's state.
 */
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "core/debugswitches.h"
#include "core/logging.h"
#include "core/mediafile.h"
#include "scan/mediascanner.h"
#include "tests/support/windowtestsupport.h"
#include "ui/demomediafiles.h"
#include "ui/mainwindow.h"
#include "ui/table/mediatablemodel.h"

// Every menu entry, triggered through its action, reaches its handler: each row
// names what the user would see happen.
class TestMenus : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Rebuilt for each row in init and destroyed in cleanup, so every row starts from a new
    // window.
    std::unique_ptr<MainWindow> window;
    // "Class:Title" of each modal widget closeModal dismissed since init; the same format as
    // visibleTopLevelClasses, so one effect string can match either.
    QStringList modalSeen;
    QTimer modalCloser;

    template <typename T>
    T* get(const char* name) const
    {
        // Looks a child widget up by object name, typed as T.
        return windowtest::child<T>(window.get(), name);
    }

    // Walks the menu bar one '/'-separated part at a time, matching the action text exactly,
    // mnemonic '&' included. For "&Debug/Rebalance demos/Small" it finds "&Debug" in the bar,
    // moves into its menu, then into the "Rebalance demos" submenu, and returns "Small". Returns
    // nullptr as soon as one part matches nothing.
    QAction* actionAt(const QString& path) const
    {
        const QStringList parts = path.split(QLatin1Char('/'));
        QList<QAction*> level = window->menuBar()->actions();
        QAction* found = nullptr;
        for (const QString& part : parts) {
            found = nullptr;
            for (QAction* candidate : level) {
                // No break: when two actions in one menu share a text, the last one wins.
                if (candidate->text() == part)
                    found = candidate;
            }
            if (!found)
                return nullptr;
            // Only a submenu moves the search down a level; the last part is returned whether or
            // not it has a menu.
            if (found->menu())
                level = found->menu()->actions();
        }
        return found;
    }

    QString consoleText() const { return get<QPlainTextEdit>("console")->toPlainText(); }

    // Lists visible top-level windows other than the main window as "Class:Title". Open popup
    // menus are top-level widgets too, so they are skipped to keep them from matching a "window:"
    // effect.
    QStringList visibleTopLevelClasses() const
    {
        QStringList classes;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget != window.get() && widget->isVisible() && !qobject_cast<QMenu*>(widget))
                classes.append(QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(':')
                               + widget->windowTitle());
        }
        return classes;
    }

    void closeModal()
    {
        // Most ticks find no modal widget and do nothing.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Recorded before closing, while the class and title can still be read.
        modalSeen.append(QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char(':')
                         + modal->windowTitle());
        // A dialog is rejected so that its exec() returns; any other modal widget is simply
        // closed.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        windowtest::useTemporaryHome(home);
        // No file manager answers on a bus that does not exist.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path().toUtf8() + "/no-bus");
        // 20 ms keeps a modal dialog open only briefly, well inside the QTRY_ timeouts that wait
        // for modalSeen.
        modalCloser.setInterval(20);
        // Connected once here; init and cleanup only start and stop the timer.
        connect(&modalCloser, &QTimer::timeout, this, &TestMenus::closeModal);
    }

    void init()
    {
        // These switches outlive the window, so they are reset before each window is built. The
        // Debug rows depend on it: toggling from false must log "Slow Mode enabled", and toggling
        // from true must log "Verification checks disabled".
        slowModeEnabled.store(false);
        verificationEnabled.store(true);
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        modalSeen.clear();
        // Started only once the window is exposed, so a tick never runs before the window is
        // ready.
        modalCloser.start();
    }

    void cleanup()
    {
        // Stopped first so no tick fires while the windows are torn down.
        modalCloser.stop();
        // Modeless windows opened by a row, such as the rebalance or about dialogs, would
        // otherwise still be visible and match the next row's "window:" check.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget != window.get() && widget->isVisible())
                widget->close();
        }
        window.reset();
        slowModeEnabled.store(false);
        verificationEnabled.store(true);
        // A Debug style entry may have switched the application style; each row starts again under
        // fusion.
        QApplication::setStyle(QStringLiteral("fusion"));
    }

    // Effect strings are matched by prefix or substring, so a console target such as "Found " only
    // needs the fixed start of the line.
    void triggers_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("withRows");
        QTest::addColumn<QString>("effect");
        // "modal:<class>:<title>" a modal window opens; "window:<class>:<title>" a
        // modeless one; "console:<text>" a console line; "state:<name>" see below.
        QTest::newRow("add folder") << "&File/Add &Folder or Volume" << false
                                    << "modal:QFileDialog:Add Volume or Folder";
        // With no rows delivered, nothing is selected, so scanning the selection must refuse
        // through a message box.
        QTest::newRow("scan selected") << "&File/Scan &Selected" << false << "modal:QMessageBox:No Volumes Selected";
        QTest::newRow("scan all") << "&File/Scan &All" << false << "console:[INFO] [scanner] Scan All: ";
        QTest::newRow("refresh volumes") << "&File/Refresh &Volumes" << false << "console:[INFO] [volumes] Found ";
        QTest::newRow("reveal") << "&File/Reveal in Finder" << true << "console:[reveal] ";
        QTest::newRow("export csv") << "&File/&Export CSV..." << true << "modal:QMessageBox:Export CSV";
        QTest::newRow("quit") << "&File/&Quit" << false << "state:quit";
        QTest::newRow("find") << "&Edit/&Find" << false << "state:search focused";
        QTest::newRow("select all") << "&Edit/Select &All" << true << "state:all selected";
        // The expected count comes from the demo media with only its first row selected.
        QTest::newRow("select relatives") << "&Edit/Select &Relatives" << true
                                          << "console:[INFO] [relatives] Selected 4 relatives across 1 master clip";
        // With one row selected beforehand, inverting leaves every other row selected; the check
        // subtracts that one row.
        QTest::newRow("select inverse") << "&Edit/Select &Inverse" << true << "state:all selected";
        QTest::newRow("show console") << "&View/Show &Console" << false << "state:console hidden";
        QTest::newRow("all filter tabs") << "&View/Show &All Filter Tabs" << false << "state:all tabs shown";
        QTest::newRow("resize columns") << "&View/&Resize Columns to Fit" << true << "state:columns fitted";
        QTest::newRow("project summary") << "&Special/&Project Summary" << false << "modal:QMessageBox:Project Summary";
        QTest::newRow("filter by bin") << "&Special/Filter by &Bin..." << false << "window:BinFilterDialog:";
        QTest::newRow("rebalance") << "&Special/&Rebalance..." << false << "modal:QMessageBox:Rebalance";
        QTest::newRow("slow mode") << "&Debug/&Slow mode" << false
                                   << "console:[INFO] [app] Slow Mode enabled (1/50th speed)";
        QTest::newRow("verification") << "&Debug/&Verification checks" << false
                                      << "console:[INFO] [app] Verification checks disabled";
        QTest::newRow("raw hex") << "&Debug/&Raw hex" << false << "console:[INFO] [app] Codec as Raw Hex enabled";
        QTest::newRow("fusion") << "&Debug/&Fusion" << false << "console:[INFO] [app] Style: fusion";
        QTest::newRow("demo small") << "&Debug/Rebalance demos/Small" << false << "window:RebalanceDialog:";
        QTest::newRow("demo big") << "&Debug/Rebalance demos/Big" << false << "window:RebalanceDialog:";
        QTest::newRow("demo really big") << "&Debug/Rebalance demos/Really big" << false << "window:RebalanceDialog:";
        QTest::newRow("vomit") << "&Debug/Vomit" << false << "console:[INFO] [app] Vomited 9 dialog(s)";
        QTest::newRow("about") << "&Help/About ClipHarbour" << false << "window:QDialog:About ClipHarbour";
        QTest::newRow("reveal logs") << "&Help/Reveal Logs" << false << "console:[app] ";
    }

    void triggers()
    {
        QFETCH(QString, entry);
        QFETCH(bool, withRows);
        QFETCH(QString, effect);

        // Here the log file exists: the stub-less desktop bus of Linux fails to
        // show it and says so, Windows' shell shows it and says nothing.
        if (effect == QLatin1String("console:[app] ") && QSysInfo::kernelType() == QLatin1String("winnt"))
            QSKIP("Windows' shell shows the log file without a console line; only a failed reveal writes one");
        // Demo files are delivered and row 0 is selected with ClearAndSelect, so entries that act
        // on a selection have exactly one row to work with.
        if (withRows) {
            QVERIFY(windowtest::deliver(window.get(), demoMediaFiles()));
            auto* table = get<QTableView>("table");
            table->selectionModel()->select(table->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        QAction* action = actionAt(entry);
        QVERIFY2(action, qPrintable(entry));
        // A disabled action would still run trigger() harmlessly but do nothing, so its enabled
        // state is checked first.
        QVERIFY(action->isEnabled());
        // Snapshot of the console, so console effects only match text written after the trigger.
        const QString before = consoleText();
        auto* table = get<QTableView>("table");
        // Column 1 is squeezed to 3 px so that "columns fitted" can see a resize as a width above
        // 3.
        table->setColumnWidth(1, 3);
        // Records the triggered signal; only the quit row reads it.
        QSignalSpy quit(action, &QAction::triggered);

        action->trigger();

        // section() splits at the first ':' only, with the rest kept whole.
        // "modal:QMessageBox:Export CSV" gives kind "modal" and target "QMessageBox:Export CSV";
        // "window:RebalanceDialog:" gives the target "RebalanceDialog:", which matches that class
        // with any title.
        const QString kind = effect.section(QLatin1Char(':'), 0, 0);
        const QString what = effect.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("modal")) {
            QTRY_VERIFY2(modalSeen.contains(what), qPrintable(modalSeen.join(QLatin1String(", "))));
        } else if (kind == QLatin1String("window")) {
            const auto opened = [&] {
                const QStringList seen = visibleTopLevelClasses();
                return std::any_of(seen.cbegin(), seen.cend(),
                                   [&](const QString& one) { return one.startsWith(what); });
            };
            QTRY_VERIFY2(opened(), qPrintable(visibleTopLevelClasses().join(QLatin1String(", "))));
        } else if (kind == QLatin1String("console")) {
            // Only the text appended after the trigger is searched, so an older identical line
            // cannot satisfy the row.
            QTRY_VERIFY2(consoleText().mid(before.size()).contains(what), qPrintable(consoleText().mid(before.size())));
        } else if (what == QLatin1String("quit")) {
            // Outside a running event loop quit() has nothing to end: what counts is
            // that the entry is wired to it.
            QCOMPARE(quit.size(), 1);
            // disconnect() returns true only if a triggered-to-qApp connection existed, which
            // proves the wiring. It also removes the connection so that it cannot end the test
            // run.
            QVERIFY(QObject::disconnect(action, &QAction::triggered, qApp, nullptr));
        } else if (what == QLatin1String("search focused")) {
            QTRY_VERIFY(get<QLineEdit>("searchField")->hasFocus());
        } else if (what == QLatin1String("all selected")) {
            // Select All expects every row; Inverse expects all but the one row selected
            // beforehand.
            QTRY_COMPARE(table->selectionModel()->selectedRows().size(),
                         table->model()->rowCount() - (entry.endsWith(QLatin1String("Inverse")) ? 1 : 0));
        } else if (what == QLatin1String("console hidden")) {
            QVERIFY(!get<QPlainTextEdit>("console")->isVisible());
        } else if (what == QLatin1String("all tabs shown")) {
            auto* tabs = get<QTabBar>("filterTabs");
            for (int i = 0; i < tabs->count(); ++i)
                QVERIFY(tabs->isTabVisible(i));
        } else if (what == QLatin1String("columns fitted")) {
            QTRY_VERIFY(table->columnWidth(1) > 3);
        } else {
            // An effect kind or target the switch does not know fails the row instead of passing
            // silently.
            QFAIL(qPrintable(QStringLiteral("unknown effect ") + effect));
        }
    }
};

QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
