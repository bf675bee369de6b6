// The main window's menus and the small handlers that belong to them.
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>

#include "core/debugswitches.h"
#include "rebalance/demoplans.h"
#include "rebalance/rebalanceplan.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/mediatableview.h"

void MainWindow::buildFileMenu()
{
    // The & in each title marks the menu's mnemonic letter.
    QMenu* menu = menuBar()->addMenu(tr("&File"));

    QAction* add = menu->addAction(tr("Add &Folder or Volume"));
    add->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    connect(add, &QAction::triggered, this, &MainWindow::onAddFolderOrVolume);

    menu->addSeparator();

    QAction* scanSelected = menu->addAction(tr("Scan &Selected"));
    connect(scanSelected, &QAction::triggered, this, &MainWindow::onScanClicked);

    QAction* scanAll = menu->addAction(tr("Scan &All"));
    scanAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    connect(scanAll, &QAction::triggered, this, &MainWindow::onScanAllClicked);

    QAction* refresh = menu->addAction(tr("Refresh &Volumes"));
    refresh->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    connect(refresh, &QAction::triggered, this, &MainWindow::onDetectVolumes);

    menu->addSeparator();

    QAction* reveal = menu->addAction(tr("Reveal in Finder"));
    reveal->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    connect(reveal, &QAction::triggered, this, &MainWindow::onRevealInFinder);

    menu->addSeparator();

    // Unlike the other actions, this one is kept in a member.
    exportCsvAction = menu->addAction(tr("&Export CSV..."));
    exportCsvAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    connect(exportCsvAction, &QAction::triggered, this, &MainWindow::onExportCsv);

    menu->addSeparator();

    QAction* quit = menu->addAction(tr("&Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Quit goes straight to QCoreApplication::quit rather than closing this window.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void MainWindow::buildEditMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Edit"));

    QAction* find = menu->addAction(tr("&Find"));
    find->setShortcut(QKeySequence::Find);
    // The focus reason tells the field the focus came from a shortcut.
    connect(find, &QAction::triggered, this, [this] { searchField->setFocus(Qt::ShortcutFocusReason); });

    QAction* selectAll = menu->addAction(tr("Select &All"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    // The key reaches this action also from a text that does not claim it
    // itself (the read-only console): there the focused text's own select-all
    // wins, and only elsewhere does it select the table's rows.
    connect(selectAll, &QAction::triggered, this, [this] {
        QWidget* focus = QApplication::focusWidget();
        // Only widgets inside this window are checked, and the table itself falls through to its
        // own select-all. Focus on any other kind of widget also ends at the table's select-all.
        if (focus && focus != table && isAncestorOf(focus)) {
            if (auto* line = qobject_cast<QLineEdit*>(focus)) {
                line->selectAll();
                return;
            }
            if (auto* text = qobject_cast<QPlainTextEdit*>(focus)) {
                text->selectAll();
                return;
            }
            // QPlainTextEdit and QTextEdit are separate classes, so each needs its own cast.
            if (auto* rich = qobject_cast<QTextEdit*>(focus)) {
                rich->selectAll();
                return;
            }
        }
        table->selectAll();
    });

    QAction* relatives = menu->addAction(tr("Select &Relatives"));
    relatives->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    // The table is the receiver, so the view's slot runs directly.
    connect(relatives, &QAction::triggered, table, &MediaTableView::selectRelatives);

    QAction* inverse = menu->addAction(tr("Select &Inverse"));
    inverse->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    connect(inverse, &QAction::triggered, table, &MediaTableView::invertSelection);
}

void MainWindow::buildViewMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&View"));

    QAction* showConsole = menu->addAction(tr("Show &Console"));
    showConsole->setCheckable(true);
    // Checked at start. triggered fires only on a click, so building the menu does not change the
    // console's visibility.
    showConsole->setChecked(true);
    connect(showConsole, &QAction::triggered, this, &MainWindow::onShowConsoleToggled);

    QAction* showAllTabs = menu->addAction(tr("Show &All Filter Tabs"));
    showAllTabs->setCheckable(true);
    showAllTabs->setChecked(false);
    // Toggling re-runs updateFilterTabCounts through onShowAllFilterTabsToggled, so hidden empty
    // tabs appear or vanish at once.
    connect(showAllTabs, &QAction::triggered, this, &MainWindow::onShowAllFilterTabsToggled);

    menu->addSeparator();

    QAction* fit = menu->addAction(tr("&Resize Columns to Fit"));
    fit->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    // No sample count is passed here, unlike the call made after a scan.
    connect(fit, &QAction::triggered, table, [view = table] { view->fitColumns(); });
}

void MainWindow::buildSpecialMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Special"));

    QAction* summary = menu->addAction(tr("&Project Summary"));
    connect(summary, &QAction::triggered, this, &MainWindow::onProjectSummary);

    menu->addSeparator();

    QAction* bins = menu->addAction(tr("Filter by &Bin..."));
    bins->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+B")));
    connect(bins, &QAction::triggered, this, &MainWindow::onFilterByBins);

    menu->addSeparator();

    QAction* rebalance = menu->addAction(tr("&Rebalance..."));
    connect(rebalance, &QAction::triggered, this, &MainWindow::onRebalance);
}

void MainWindow::buildDebugMenu()
{
    // The starting style's name is recorded before any toggle, so turning Fusion off can return to
    // it. onFusionToggled depends on this having run first.
    startupStyleName = QApplication::style()->name();

    QMenu* menu = menuBar()->addMenu(tr("&Debug"));

    QAction* slow = menu->addAction(tr("&Slow mode"));
    slow->setCheckable(true);
    slow->setChecked(false);
    connect(slow, &QAction::triggered, this, &MainWindow::onSlowModeToggled);

    QAction* verify = menu->addAction(tr("&Verification checks"));
    verify->setCheckable(true);
    // This one starts from the switch's current value, while the other toggles here start
    // unchecked.
    verify->setChecked(verificationEnabled.load());
    connect(verify, &QAction::triggered, this, &MainWindow::onVerificationToggled);

    QAction* rawHex = menu->addAction(tr("&Raw hex"));
    rawHex->setCheckable(true);
    rawHex->setChecked(false);
    connect(rawHex, &QAction::triggered, this, &MainWindow::onRawHexToggled);

    QAction* fusion = menu->addAction(tr("&Fusion"));
    fusion->setCheckable(true);
    fusion->setChecked(false);
    connect(fusion, &QAction::triggered, this, &MainWindow::onFusionToggled);

    QMenu* demos = menu->addMenu(tr("Rebalance demos"));
    // Each demo passes a plan-making function, and openRebalanceDemo calls it only when the item
    // is chosen.
    connect(demos->addAction(tr("Small")), &QAction::triggered, this, [this] { openRebalanceDemo(makeDemoPlanSmall); });
    connect(demos->addAction(tr("Big")), &QAction::triggered, this, [this] { openRebalanceDemo(makeDemoPlanBig); });
    connect(demos->addAction(tr("Really big")), &QAction::triggered, this,
            [this] { openRebalanceDemo(makeDemoPlanReallyBig); });

    QAction* vomit = menu->addAction(tr("Vomit"));
    connect(vomit, &QAction::triggered, this, &MainWindow::onVomit);
}

void MainWindow::buildHelpMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Help"));

    QAction* about = menu->addAction(tr("About ClipHarbour"));
    connect(about, &QAction::triggered, this, &MainWindow::onAbout);

    menu->addSeparator();

    QAction* logs = menu->addAction(tr("Reveal Logs"));
    connect(logs, &QAction::triggered, this, &MainWindow::onRevealLogs);
}

void MainWindow::onAddFolderOrVolume()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Add Volume or Folder"), QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and nothing is added.
    if (!folder.isEmpty())
        addVolumePath(folder);
}

void MainWindow::onShowConsoleToggled(bool on)
{
    console->setVisible(on);
}

void MainWindow::onShowAllFilterTabsToggled(bool on)
{
    // The flag is stored before the refresh, because updateFilterTabCounts reads it to decide
    // which tabs show.
    showAllFilterTabs = on;
    updateFilterTabCounts();
}

void MainWindow::onSlowModeToggled(bool on)
{
    // The switch is atomic and only stored here, then logged.
    slowModeEnabled.store(on);
    logMessage(QtInfoMsg, QStringLiteral("app"),
               on ? QStringLiteral("Slow Mode enabled (1/50th speed)") : QStringLiteral("Slow Mode disabled"));
}

void MainWindow::onVerificationToggled(bool on)
{
    verificationEnabled.store(on);
    logMessage(QtInfoMsg, QStringLiteral("app"),
               on ? QStringLiteral("Verification checks enabled") : QStringLiteral("Verification checks disabled"));
}

void MainWindow::onRawHexToggled(bool on)
{
    // Only the model's codec display changes; the rows stay.
    model->setCodecAsRawHex(on);
    logMessage(QtInfoMsg, QStringLiteral("app"),
               on ? QStringLiteral("Codec as Raw Hex enabled") : QStringLiteral("Codec as Raw Hex disabled"));
}

void MainWindow::onFusionToggled(bool on)
{
    // Turning it on uses "fusion". Turning it off uses the name recorded in buildDebugMenu.
    const QString name = on ? QStringLiteral("fusion") : startupStyleName;
    QApplication::setStyle(QStyleFactory::create(name));
    logMessage(QtInfoMsg, QStringLiteral("app"), QStringLiteral("Style: %1").arg(name));
}
