// The main window's frame: its construction and layout, the wiring of its signals,
// the busy state and the console pane.
#include "ui/mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSizePolicy>
#include <QSplitter>
#include <QStatusBar>
#include <QSysInfo>
#include <QTabBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

#include "core/logging.h"
#include "ops/mediamanager.h"
#include "scan/mediascanner.h"
#include "scan/volumemanager.h"
#include "ui/menushortcutguard.h"
#include "ui/progressdialog.h"
#include "ui/screenfit.h"
#include "ui/table/filtertab.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/mediatableview.h"
#include "ui/volumelistwidget.h"

namespace {

// Every tag is four characters wide, padded with a space where the word is shorter, so the
// bracketed category lines up from line to line; fatal shares ERR with critical, and info and any
// other level fall to INFO.
QString levelTag(QtMsgType level)
{
    switch (level) {
    case QtDebugMsg:
        return QStringLiteral("DBG ");
    case QtWarningMsg:
        return QStringLiteral("WARN");
    case QtCriticalMsg:
    case QtFatalMsg:
        return QStringLiteral("ERR ");
    default:
        return QStringLiteral("INFO");
    }
}

// Time of day only, to the second, taken when the line is written.
QString consoleTime()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QFont consoleFont()
{
    return QFont(QStringLiteral("Consolas"), 12);
}

} // namespace

// The multi-argument arg() fills all four places in one pass, so a %1 inside the category or text
// is left as written instead of being filled again; for example 09:15:02, a warning, scan and x
// give 09:15:02 [WARN] [scan] x.
QString formatConsoleLine(const QString& time, QtMsgType level, const QString& category, const QString& text)
{
    return QStringLiteral("%1 [%2] [%3] %4").arg(time, levelTag(level), category, text);
}

// ---- construction -------------------------------------------------------

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags())
{
    // All five are parented to the window, so QObject deletes them with it.
    volumeManager = new VolumeManager(this);
    scanner = new MediaScanner(this);
    mediaManager = new MediaManager(this);
    model = new MediaTableModel(this);
    proxy = new MediaFilterProxy(this);
    volumeManager->setObjectName(QStringLiteral("volumeManager"));
    scanner->setObjectName(QStringLiteral("scanner"));
    mediaManager->setObjectName(QStringLiteral("mediaManager"));
    model->setObjectName(QStringLiteral("model"));
    proxy->setObjectName(QStringLiteral("proxy"));
    proxy->setSourceModel(model);
    // Sorting by Qt::UserRole makes column sorts compare the model's UserRole data rather than the
    // displayed text.
    proxy->setSortRole(Qt::UserRole);

    // setupConnections runs after all the menus because it collects the menu bar's actions for the
    // search field's shortcut guard; run earlier, it would find no menu actions.
    setupUi();
    buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    buildSpecialMenu();
    buildDebugMenu();
    buildHelpMenu();
    setupConnections();

    setWindowTitle(QStringLiteral("ClipHarbour"));
    resize(1200, 750);
    fitToScreen(this);

    // The console exists by now, so this first line reaches both the pane and the log file.
    logMessage(QtInfoMsg, QStringLiteral("app"),
               QStringLiteral("%1 %2 initialised on %3")
                   .arg(QStringLiteral("ClipHarbour"), QStringLiteral("0.0.2"), QSysInfo::prettyProductName()));

    onDetectVolumes();
    volumeManager->startMonitoring(5000);

    // The zero-delay single shots run from the event loop after the constructor returns, recovery
    // first and then the crash-report check, so neither runs on a half-built window.
    QTimer::singleShot(0, this, &MainWindow::runStartupRecovery);
    QTimer::singleShot(0, this, &MainWindow::checkForCrashReports);
}

MainWindow::~MainWindow()
{
    // The children outlive this body and the value members (QWidget deletes them
    // afterwards); a signal emitted while one of them goes down must not reach
    // a handler that reads members already released.
    const QList<QObject*> children = findChildren<QObject*>();
    // Only connections whose receiver is this window are cut; connections among the children
    // themselves remain.
    for (QObject* child : children)
        disconnect(child, nullptr, this, nullptr);
}

void MainWindow::setupUi()
{
    buildSidePanel();
    QWidget* topBar = buildTopBar();
    buildTable();

    console = new QPlainTextEdit;
    console->setReadOnly(true);
    // Each appended line is one block, so past 2000 lines the oldest drop off the top; a scan
    // batch appended in one call still counts one block per line.
    console->document()->setMaximumBlockCount(2000);
    console->setMinimumHeight(80);
    console->setFont(consoleFont());

    tableSplitter = new QSplitter(Qt::Vertical);
    tableSplitter->addWidget(table);
    tableSplitter->addWidget(console);
    // The stretch factors send any resize to the table, and the sizes, scaled by the splitter to
    // its real height, start the console near its 80-pixel minimum with the table taking the rest.
    tableSplitter->setStretchFactor(0, 1);
    tableSplitter->setStretchFactor(1, 0);
    tableSplitter->setSizes({100000, 80});

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(tableSplitter);

    mainSplitter = new QSplitter(Qt::Horizontal);
    mainSplitter->addWidget(sidePanel);
    mainSplitter->addWidget(right);
    mainSplitter->setStretchFactor(0, 0);
    mainSplitter->setStretchFactor(1, 1);

    setCentralWidget(mainSplitter);

    // The top bar spans the whole window above the side panel and the table:
    // at the default width the filter row then holds all nine tabs, counts and
    // all, without scrolling them.
    auto* topBarHolder = new QToolBar;
    topBarHolder->setObjectName(QStringLiteral("topBar"));
    topBarHolder->setMovable(false);
    topBarHolder->setFloatable(false);
    // With its toggle action hidden and no context menu on the holder or the bar inside it, the
    // top bar cannot be hidden or moved, and a right-click there offers no toolbar menu.
    topBarHolder->toggleViewAction()->setVisible(false);
    topBarHolder->setContextMenuPolicy(Qt::PreventContextMenu);
    topBarHolder->setContentsMargins(0, 0, 0, 0);
    // The toolbar's layout keeps margins and spacing of its own apart from the widget's, so both
    // are zeroed for the bar to sit flush.
    topBarHolder->layout()->setContentsMargins(0, 0, 0, 0);
    topBarHolder->layout()->setSpacing(0);
    topBar->setContextMenuPolicy(Qt::PreventContextMenu);
    topBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    topBarHolder->addWidget(topBar);
    addToolBar(Qt::TopToolBarArea, topBarHolder);
    buildStatusBar();

    // Names for tests and style sheets; nothing looks widgets up by name here.
    const std::pair<QObject*, const char*> named[] = {
        {mainSplitter, "mainSplitter"},
        {sidePanel, "sidePanel"},
        {volumeList, "volumeList"},
        {scanSelectedButton, "scanSelectedButton"},
        {scanAllButton, "scanAllButton"},
        {projectList, "projectList"},
        {filterTabs, "filterTabs"},
        {chipsRow, "chipsRow"},
        {searchField, "searchField"},
        {table, "table"},
        {console, "console"},
        {tableSplitter, "tableSplitter"},
        {manageMediaButton, "manageMediaButton"},
        {filterByBinButton, "filterByBinButton"},
        {exportCsvButton, "exportCsvButton"},
        {rebalanceButton, "rebalanceButton"},
        {fileCountLabel, "fileCountLabel"},
        {selectionLabel, "selectionLabel"},
        {sizeLabel, "sizeLabel"},
        {selectionSizeLabel, "selectionSizeLabel"},
        {scanTimeLabel, "scanTimeLabel"},
        {selectionSeparator, "selectionSeparator"},
        {selectionSizeSeparator, "selectionSizeSeparator"},
    };
    for (const auto& [object, name] : named)
        object->setObjectName(QLatin1String(name));
}

QWidget* MainWindow::buildSidePanel()
{
    sidePanel = new QWidget;
    // The fixed width, with this side's splitter stretch factor of 0, keeps the panel at 260
    // pixels as the window resizes.
    sidePanel->setFixedWidth(260);
    auto* panelLayout = new QVBoxLayout(sidePanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(12);

    auto* volumesBox = new QGroupBox(tr("Volumes"));
    auto* volumesLayout = new QVBoxLayout(volumesBox);
    volumesLayout->setContentsMargins(6, 6, 6, 6);
    volumesLayout->setSpacing(4);

    volumeList = new VolumeListWidget;
    // MultiSelection lets each click toggle a volume on or off without a modifier key, so several
    // can be picked for Scan Selected.
    volumeList->setSelectionMode(QAbstractItemView::MultiSelection);
    volumeList->setMinimumHeight(60);
    volumeList->setMaximumHeight(140);
    // An ignored horizontal size hint means a long volume name never asks for more than the
    // panel's width.
    volumeList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    scanSelectedButton = new QPushButton(tr("Scan Selected"));
    scanSelectedButton->setDefault(true);
    scanAllButton = new QPushButton(tr("Scan All"));

    volumesLayout->addWidget(volumeList);
    volumesLayout->addWidget(scanSelectedButton);
    volumesLayout->addWidget(scanAllButton);

    auto* projectsBox = new QGroupBox(tr("Projects"));
    auto* projectsLayout = new QVBoxLayout(projectsBox);
    projectsLayout->setContentsMargins(6, 6, 6, 6);
    projectList = new QListWidget;
    projectList->setSelectionMode(QAbstractItemView::MultiSelection);
    projectList->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    projectsLayout->addWidget(projectList);

    panelLayout->addWidget(volumesBox, 0);
    panelLayout->addWidget(projectsBox, 0);
    return sidePanel;
}

QWidget* MainWindow::buildTopBar()
{
    filterTabs = new QTabBar;
    // Tab index i is row i of filterTabTable, so a currentChanged index can index that table
    // directly.
    for (int i = 0; i < filterCategoryCount; ++i) {
        const FilterTab& row = filterTabTable[i];
        // The labels sit untranslated in the table and are looked up here under the MainWindow
        // context, the same one tr() uses in this class; a row with a null tooltip gets none.
        filterTabs->addTab(QCoreApplication::translate("MainWindow", row.label));
        if (row.tooltip)
            filterTabs->setTabToolTip(i, QCoreApplication::translate("MainWindow", row.tooltip));
    }
    // Tabs keep their natural width instead of stretching across the bar, leaving the rest of the
    // filter row to the stretch after them.
    filterTabs->setExpanding(false);
    filterTabs->setDocumentMode(true);
    // Narrower sides than the styles' own, and never an elided text: nine
    // tabs with the counts of a million files fit the default width.
    filterTabs->setElideMode(Qt::ElideNone);
    filterTabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 6px; }"));

    searchField = new QLineEdit;
    searchField->setPlaceholderText(tr("Search"));
    searchField->setClearButtonEnabled(true);
    searchField->setMinimumWidth(200);
    searchField->setMaximumWidth(320);

    manageMediaButton = new QPushButton(tr("Manage Media..."));
    filterByBinButton = new QPushButton(tr("Filter by Bin..."));
    exportCsvButton = new QPushButton(tr("Export CSV..."));
    rebalanceButton = new QPushButton(tr("Rebalance..."));
    // Both start disabled, since nothing is selected and nothing is loaded yet.
    manageMediaButton->setEnabled(false);
    rebalanceButton->setEnabled(false);

    chipsRow = new QWidget;
    auto* chipsLayout = new QHBoxLayout(chipsRow);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    chipsLayout->setSpacing(6);
    chipsRow->hide();

    // The chips take only what the tabs leave: their own width never counts
    // toward the window's, and a long row scrolls.
    chipsScroll = new QScrollArea;
    chipsScroll->setObjectName(QStringLiteral("chipsScroll"));
    chipsScroll->setFrameShape(QFrame::NoFrame);
    // Not resizable: the row keeps its own size instead of being squeezed to the viewport, which
    // is what lets a long row overflow and scroll.
    chipsScroll->setWidgetResizable(false);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipsScroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    chipsScroll->setWidget(chipsRow);
    chipsRow->hide();
    chipsScroll->hide();
    // The range changes as the row's overflow changes, including when it starts or stops, which is
    // also when the as-needed scroll bar comes or goes; the fixed-height area is re-fitted then.
    connect(chipsScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &MainWindow::fitChipsHeight);

    auto* bar = new QWidget;
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    barLayout->setSpacing(8);

    // The search field and the chips sit in the button row, which has room to
    // spare: the filter row's whole width is the tabs'.
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    buttonRow->addWidget(manageMediaButton);
    buttonRow->addWidget(filterByBinButton);
    buttonRow->addWidget(rebalanceButton);
    buttonRow->addWidget(exportCsvButton);
    // The chips' stretch of 1 gives them the row's spare width, while the stretch and the search
    // field after them keep the field at the right end.
    buttonRow->addWidget(chipsScroll, 1);
    buttonRow->addStretch();
    buttonRow->addWidget(searchField);

    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->setSpacing(8);
    filterRow->addWidget(filterTabs);
    // The trailing stretch holds the tabs at the left at their own width.
    filterRow->addStretch();

    barLayout->addLayout(buttonRow);
    barLayout->addLayout(filterRow);
    return bar;
}

void MainWindow::buildTable()
{
    table = new MediaTableView(model, proxy);
}

void MainWindow::buildStatusBar()
{
    fileCountLabel = new QLabel(tr("0 files"));
    auto* separator = new QLabel(QStringLiteral(" | "));
    sizeLabel = new QLabel(tr("0 GB"));
    selectionSeparator = new QLabel(QStringLiteral(" | "));
    selectionLabel = new QLabel;
    selectionSizeSeparator = new QLabel(QStringLiteral(" | "));
    selectionSizeLabel = new QLabel;
    scanTimeLabel = new QLabel;

    QStatusBar* bar = statusBar();
    bar->addWidget(fileCountLabel);
    bar->addWidget(separator);
    bar->addWidget(sizeLabel);
    bar->addWidget(selectionSeparator);
    bar->addWidget(selectionLabel);
    bar->addWidget(selectionSizeSeparator);
    bar->addWidget(selectionSizeLabel);
    // A temporary status message covers the normal widgets; the permanent scan-time label stays
    // visible at the right.
    bar->addPermanentWidget(scanTimeLabel);

    // The selection labels and their separators start hidden, while the file count, its separator
    // and the size show from the start.
    selectionSeparator->hide();
    selectionSizeSeparator->hide();
    selectionLabel->hide();
    selectionSizeLabel->hide();
}

// ---- wiring -----------------------------------------------------------------

void MainWindow::setupConnections()
{
    // Each keystroke's textChanged restarts this single shot, so the search applies once typing
    // has paused for 200 ms; typing clip quickly runs applySearchFromField once.
    auto* searchDebounceTimer = new QTimer(this);
    searchDebounceTimer->setObjectName(QStringLiteral("searchDebounceTimer"));
    searchDebounceTimer->setSingleShot(true);
    searchDebounceTimer->setInterval(200);

    // Like the search timer, these single shots fold starts made within 200 ms of each other into
    // one label update.
    countsTimer = new QTimer(this);
    countsTimer->setObjectName(QStringLiteral("countsTimer"));
    countsTimer->setSingleShot(true);
    countsTimer->setInterval(200);

    selectionSizeTimer = new QTimer(this);
    selectionSizeTimer->setObjectName(QStringLiteral("selectionSizeTimer"));
    selectionSizeTimer->setSingleShot(true);
    selectionSizeTimer->setInterval(200);

    // Queued connections deliver these on the window's thread from the event loop, never inside
    // the emitter's own call, whichever thread emits.
    connect(volumeManager, &VolumeManager::volumesChanged, this, &MainWindow::onVolumesChanged, Qt::QueuedConnection);
    connect(scanner, &MediaScanner::scanProgress, this, &MainWindow::onScanProgress, Qt::QueuedConnection);
    connect(scanner, &MediaScanner::scanLogBatch, this, &MainWindow::onScanLogBatch, Qt::QueuedConnection);
    connect(scanner, &MediaScanner::scanFinished, this, &MainWindow::onScanFinished, Qt::QueuedConnection);
    connect(scanner, &MediaScanner::scanFinalising, this, &MainWindow::onScanFinalising, Qt::QueuedConnection);
    connect(scanner, &MediaScanner::scanCancelled, this, &MainWindow::onScanCancelled, Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::operationProgress, this, &MainWindow::onOperationProgress,
            Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::operationLog, this, &MainWindow::onOperationLog, Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::operationItemDone, this, &MainWindow::onOperationItemDone,
            Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::operationFinished, this, &MainWindow::onOperationFinished,
            Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::clipHarbourTrashUsed, this, &MainWindow::showClipHarbourTrashDialog,
            Qt::QueuedConnection);

    connect(filterTabs, &QTabBar::currentChanged, this, &MainWindow::onFilterChanged);
    connect(searchField, &QLineEdit::textChanged, searchDebounceTimer, qOverload<>(&QTimer::start));
    connect(searchDebounceTimer, &QTimer::timeout, this, &MainWindow::applySearchFromField);
    // The chips follow each keystroke at once; only the filtering waits for the debounce.
    connect(searchField, &QLineEdit::textChanged, this, &MainWindow::rebuildFilterChips);
    connect(countsTimer, &QTimer::timeout, this, &MainWindow::updateCountLabels);
    connect(selectionSizeTimer, &QTimer::timeout, this, &MainWindow::updateSelectionSizeLabel);
    // The table's selection model exists only once buildTable has run, which setupUi has done by
    // now.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::updateSelectionLabels);
    connect(table, &QTableView::doubleClicked, this, &MainWindow::onTableDoubleClicked);
    connect(table, &MediaTableView::selectionRestored, this, &MainWindow::updateSelectionLabels);
    // Rows that leave the table leave the selection without selectionChanged:
    // the counts and Manage Media follow them all the same.
    connect(proxy, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateSelectionLabels);
    connect(proxy, &QAbstractItemModel::layoutChanged, this, &MainWindow::updateSelectionLabels);
    connect(table, &MediaTableView::message, this, &MainWindow::logMessage);
    connect(table, &MediaTableView::revealRequested, this, &MainWindow::onRevealInFinder);
    connect(table, &MediaTableView::copyToRequested, this, &MainWindow::onCopyToRequested);
    connect(table, &MediaTableView::moveToRequested, this, &MainWindow::onMoveToRequested);
    connect(table, &MediaTableView::deleteRequested, this, &MainWindow::onDeleteRequested);
    connect(filterByBinButton, &QPushButton::clicked, this, &MainWindow::onFilterByBins);
    connect(exportCsvButton, &QPushButton::clicked, this, &MainWindow::onExportCsv);
    connect(manageMediaButton, &QPushButton::clicked, this, &MainWindow::onFileOperations);

    connect(scanSelectedButton, &QPushButton::clicked, this, &MainWindow::onScanClicked);
    connect(scanAllButton, &QPushButton::clicked, this, &MainWindow::onScanAllClicked);
    connect(rebalanceButton, &QPushButton::clicked, this, &MainWindow::onRebalance);
    connect(volumeList, &VolumeListWidget::pathsDropped, this, &MainWindow::onPathsDropped);
    connect(projectList, &QListWidget::itemSelectionChanged, this, &MainWindow::onProjectsSelectionChanged);
    connect(table, &QTableView::customContextMenuRequested, table, &MediaTableView::showContextMenu);

    // A window-wide shortcut also fires while one of the window's tool windows
    // is active, taking Escape from them; this one needs the focus in here.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("escapeShortcut"));
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &MainWindow::onEscapePressed, Qt::DirectConnection);

    // The menus' own keys work from the search field too; the standard editing
    // keys (Find, Select All) stay the field's.
    QList<QAction*> menuKeys;
    // Only actions that are children of the menu bar, at any depth, are collected.
    const QList<QAction*> actions = menuBar()->findChildren<QAction*>();
    for (QAction* action : actions) {
        // Only each action's primary shortcut is checked; actions with none, or with a key the
        // platform binds to Find or Select All, stay out of the guarded list.
        const QKeySequence key = action->shortcut();
        if (key.isEmpty() || QKeySequence::keyBindings(QKeySequence::Find).contains(key)
            || QKeySequence::keyBindings(QKeySequence::SelectAll).contains(key))
            continue;
        menuKeys.append(action);
    }
    new MenuShortcutGuard(searchField, menuKeys);
}

// Each reset fires its own handler: clearing the text restarts the search debounce and rebuilds
// the chips, and setCurrentIndex emits currentChanged only when the first tab was not already
// current.
void MainWindow::onEscapePressed()
{
    searchField->clear();
    projectList->clearSelection();
    filterTabs->setCurrentIndex(0);
}

// ---- busy state ---------------------------------------------------------------

void MainWindow::setBusy(bool busy)
{
    // On leaving the busy state, Manage Media comes back only with a selection and Rebalance only
    // when the model has rows; the progress dialog, if one exists, is finished.
    scanSelectedButton->setEnabled(!busy);
    scanAllButton->setEnabled(!busy);
    manageMediaButton->setEnabled(!busy && table->selectionModel()->hasSelection());
    rebalanceButton->setEnabled(!busy && model->rowCount() > 0);
    if (!busy && progress)
        progress->finish();
    // The volume manager is paused for exactly as long as the window is busy.
    volumeManager->setPaused(busy);
}

// ---- console ------------------------------------------------------------------

void MainWindow::logMessage(QtMsgType level, const QString& category, const QString& text)
{
    // The console gets the formatted line with the current time; the log file gets the raw level,
    // category and text.
    console->appendPlainText(formatConsoleLine(consoleTime(), level, category, text));
    writeConsoleLogLine(level, category, text);
}

void MainWindow::onScanLogBatch(QList<LogMsg> batch)
{
    if (batch.isEmpty())
        return;
    // One timestamp, taken when the batch arrives, stamps every line in it.
    const QString time = consoleTime();
    QString text;
    // About 80 characters a line are reserved up front, 4000 for a batch of 50, to save regrowing
    // the string.
    text.reserve(batch.size() * 80);
    for (qsizetype i = 0; i < batch.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        const LogMsg& msg = batch.at(i);
        text += formatConsoleLine(time, msg.level, msg.category, msg.message);
    }
    // A single append for the whole batch instead of one per message; the newlines still split it
    // into one block per line.
    console->appendPlainText(text);
}
