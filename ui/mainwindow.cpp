#include "ui/mainwindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QSysInfo>
#include <QTabBar>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/debugswitches.h"
#include "core/formatsize.h"
#include "core/logging.h"
#include "core/numberlocale.h"
#include "ops/mediamanager.h"
#include "rebalance/demoplans.h"
#include "scan/mediascanner.h"
#include "scan/volumemanager.h"
#include "ui/binfilterdialog.h"
#include "ui/clearlayout.h"
#include "ui/filtercategory.h"
#include "ui/mediafilterproxy.h"
#include "ui/mediatablemodel.h"
#include "ui/menushortcutguard.h"
#include "ui/progressdialog.h"
#include "ui/volumelistwidget.h"

const FilterTab filterTabTable[9] = {
    {0, "All", nullptr},
    {1, "Video", nullptr},
    {2, "Audio", nullptr},
    {4, "No Project", nullptr},
    {3, "No Reference",
     "No reference in the folder's MDB or PMR databases\n"
     "(msmMMOB.mdb / msmFMID.pmr). Expected in Interplay\n"
     "environments \u2014 the media may still be in use."},
    {5, "No Database",
     "The folder's Avid databases are missing or unreadable,\n"
     "so references could not be checked."},
    {6, "Bad UMID", nullptr},
    {7, "Non-Portable", nullptr},
    {8, "Quarantined", nullptr},
};

namespace {

constexpr int columnCount = 13;
constexpr int maxAutoColumnWidth = 300;
constexpr int startColumnWidths[columnCount] = {150, 150, 100, 100, 50, 100, 100,
                                                50,  100, 100, 150, 100, 50};

const char* const chipStyleSheet =
    "QPushButton { background-color: rgba(74, 144, 226, 0.28); border: none; "
    "border-radius: 11px; padding: 4px 12px 5px 12px; font-size: 12px;}"
    "QPushButton:hover { background-color: rgba(74, 144, 226, 0.42);}";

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

QString consoleTime()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QString plural(qsizetype n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

// User text on a button or an action: a single "&" would become a mnemonic,
// vanish from the text and take an Alt shortcut.
QString escapeMnemonics(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QFont consoleFont()
{
    return QFont(QStringLiteral("Consolas"), 12);
}

} // namespace

QString formatConsoleLine(const QString& time, QtMsgType level, const QString& category,
                          const QString& text)
{
    return QStringLiteral("%1 [%2] [%3] %4").arg(time, levelTag(level), category, text);
}

QIcon projectIcon(const QString& project)
{
    QStyle* style = QApplication::style();
    if (project.compare(QLatin1String("No reference"), Qt::CaseInsensitive) == 0)
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    if (project.compare(QLatin1String("No database"), Qt::CaseInsensitive) == 0)
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    return style->standardIcon(QStyle::SP_DirIcon);
}

// ---- construction -------------------------------------------------------

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags())
{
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
    proxy->setSortRole(Qt::UserRole);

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

    logMessage(QtInfoMsg, QStringLiteral("app"),
               QStringLiteral("%1 %2 initialised on %3")
                   .arg(QStringLiteral("ClipHarbour"), QStringLiteral("0.0.2"),
                        QSysInfo::prettyProductName()));

    onDetectVolumes();
    volumeManager->startMonitoring(5000);

    QTimer::singleShot(0, this, &MainWindow::runStartupRecovery);
    QTimer::singleShot(0, this, &MainWindow::checkForCrashReports);
}

MainWindow::~MainWindow()
{
    // The children outlive this body and the value members (QWidget deletes them
    // afterwards); a signal emitted while one of them goes down must not reach
    // a handler that reads members already released.
    const QList<QObject*> children = findChildren<QObject*>();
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
    console->document()->setMaximumBlockCount(2000);
    console->setMinimumHeight(80);
    console->setFont(consoleFont());

    tableSplitter = new QSplitter(Qt::Vertical);
    tableSplitter->addWidget(table);
    tableSplitter->addWidget(console);
    tableSplitter->setStretchFactor(0, 1);
    tableSplitter->setStretchFactor(1, 0);
    tableSplitter->setSizes({100000, 80});

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    rightLayout->addWidget(topBar);
    rightLayout->addWidget(tableSplitter);

    mainSplitter = new QSplitter(Qt::Horizontal);
    mainSplitter->addWidget(sidePanel);
    mainSplitter->addWidget(right);
    mainSplitter->setStretchFactor(0, 0);
    mainSplitter->setStretchFactor(1, 1);

    setCentralWidget(mainSplitter);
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
    sidePanel->setFixedWidth(260);
    auto* panelLayout = new QVBoxLayout(sidePanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(12);

    auto* volumesBox = new QGroupBox(tr("Volumes"));
    auto* volumesLayout = new QVBoxLayout(volumesBox);
    volumesLayout->setContentsMargins(6, 6, 6, 6);
    volumesLayout->setSpacing(4);

    volumeList = new VolumeListWidget;
    volumeList->setSelectionMode(QAbstractItemView::MultiSelection);
    volumeList->setMinimumHeight(60);
    volumeList->setMaximumHeight(140);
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
    for (int i = 0; i < 9; ++i) {
        const FilterTab& row = filterTabTable[i];
        filterTabs->addTab(QCoreApplication::translate("MainWindow", row.label));
        if (row.tooltip)
            filterTabs->setTabToolTip(i, QCoreApplication::translate("MainWindow", row.tooltip));
    }
    filterTabs->setExpanding(false);
    filterTabs->setDocumentMode(true);

    searchField = new QLineEdit;
    searchField->setPlaceholderText(tr("Search"));
    searchField->setClearButtonEnabled(true);
    searchField->setMinimumWidth(200);
    searchField->setMaximumWidth(320);

    manageMediaButton = new QPushButton(tr("Manage Media..."));
    filterByBinButton = new QPushButton(tr("Filter by Bin..."));
    exportCsvButton = new QPushButton(tr("Export CSV..."));
    rebalanceButton = new QPushButton(tr("Rebalance..."));
    manageMediaButton->setEnabled(false);
    rebalanceButton->setEnabled(false);

    chipsRow = new QWidget;
    auto* chipsLayout = new QHBoxLayout(chipsRow);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    chipsLayout->setSpacing(6);
    chipsRow->hide();

    auto* bar = new QWidget;
    auto* barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    barLayout->setSpacing(8);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    buttonRow->addWidget(manageMediaButton);
    buttonRow->addWidget(filterByBinButton);
    buttonRow->addWidget(rebalanceButton);
    buttonRow->addWidget(exportCsvButton);
    buttonRow->addStretch();

    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->setSpacing(8);
    filterRow->addWidget(filterTabs);
    filterRow->addWidget(chipsRow);
    filterRow->addStretch();
    filterRow->addWidget(searchField);

    barLayout->addLayout(buttonRow);
    barLayout->addLayout(filterRow);
    return bar;
}

void MainWindow::buildTable()
{
    table = new QTableView;
    table->setModel(proxy);
    // Enabling sorting sorts at once by the header's indicator, which starts
    // descending.
    table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setTextElideMode(Qt::ElideNone);
    // Wrapped, a name breaks at a blank onto a second line the row height hides.
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(24);
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setFont(consoleFont());
    for (int column = 0; column < columnCount; ++column)
        table->setColumnWidth(column, startColumnWidths[column]);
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
    bar->addPermanentWidget(scanTimeLabel);

    selectionSeparator->hide();
    selectionSizeSeparator->hide();
    selectionLabel->hide();
    selectionSizeLabel->hide();
}

// ---- menus ----------------------------------------------------------------

void MainWindow::buildFileMenu()
{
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

    exportCsvAction = menu->addAction(tr("&Export CSV..."));
    exportCsvAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    connect(exportCsvAction, &QAction::triggered, this, &MainWindow::onExportCsv);

    menu->addSeparator();

    QAction* quit = menu->addAction(tr("&Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void MainWindow::buildEditMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Edit"));

    QAction* find = menu->addAction(tr("&Find"));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] { searchField->setFocus(Qt::ShortcutFocusReason); });

    QAction* selectAll = menu->addAction(tr("Select &All"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    connect(selectAll, &QAction::triggered, table, &QTableView::selectAll);

    QAction* relatives = menu->addAction(tr("Select &Relatives"));
    relatives->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    connect(relatives, &QAction::triggered, this, &MainWindow::onSelectRelatives);

    QAction* inverse = menu->addAction(tr("Select &Inverse"));
    inverse->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    connect(inverse, &QAction::triggered, this, &MainWindow::onInvertSelection);
}

void MainWindow::buildViewMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&View"));

    QAction* showConsole = menu->addAction(tr("Show &Console"));
    showConsole->setCheckable(true);
    showConsole->setChecked(true);
    connect(showConsole, &QAction::triggered, this, &MainWindow::onShowConsoleToggled);

    QAction* showAllTabs = menu->addAction(tr("Show &All Filter Tabs"));
    showAllTabs->setCheckable(true);
    showAllTabs->setChecked(false);
    connect(showAllTabs, &QAction::triggered, this, &MainWindow::onShowAllFilterTabsToggled);

    menu->addSeparator();

    QAction* fit = menu->addAction(tr("&Resize Columns to Fit"));
    fit->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    connect(fit, &QAction::triggered, this, &MainWindow::autoFitColumns);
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
    startupStyleName = QApplication::style()->name();

    QMenu* menu = menuBar()->addMenu(tr("&Debug"));

    QAction* slow = menu->addAction(tr("&Slow mode"));
    slow->setCheckable(true);
    slow->setChecked(false);
    connect(slow, &QAction::triggered, this, &MainWindow::onSlowModeToggled);

    QAction* verify = menu->addAction(tr("&Verification checks"));
    verify->setCheckable(true);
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
    connect(demos->addAction(tr("Small")), &QAction::triggered, this,
            [this] { openRebalanceDemo(makeDemoPlanSmall); });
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
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Add Volume or Folder"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        addVolumePath(folder);
}

void MainWindow::onShowConsoleToggled(bool on)
{
    console->setVisible(on);
}

void MainWindow::onShowAllFilterTabsToggled(bool on)
{
    showAllFilterTabs = on;
    updateFilterTabCounts();
}

void MainWindow::onSlowModeToggled(bool on)
{
    slowModeEnabled.store(on);
    logMessage(QtInfoMsg, QStringLiteral("app"),
               on ? QStringLiteral("Slow Mode enabled (1/50th speed)")
                  : QStringLiteral("Slow Mode disabled"));
}

void MainWindow::onVerificationToggled(bool on)
{
    verificationEnabled.store(on);
    logMessage(QtInfoMsg, QStringLiteral("app"),
               on ? QStringLiteral("Verification checks enabled")
                  : QStringLiteral("Verification checks disabled"));
}

void MainWindow::onRawHexToggled(bool on)
{
    model->setCodecAsRawHex(on);
    logMessage(QtInfoMsg, QStringLiteral("app"),
               on ? QStringLiteral("Codec as Raw Hex enabled")
                  : QStringLiteral("Codec as Raw Hex disabled"));
}

void MainWindow::onFusionToggled(bool on)
{
    const QString name = on ? QStringLiteral("fusion") : startupStyleName;
    QApplication::setStyle(QStyleFactory::create(name));
    logMessage(QtInfoMsg, QStringLiteral("app"), QStringLiteral("Style: %1").arg(name));
}

// ---- wiring -----------------------------------------------------------------

void MainWindow::setupConnections()
{
    auto* searchDebounceTimer = new QTimer(this);
    searchDebounceTimer->setObjectName(QStringLiteral("searchDebounceTimer"));
    searchDebounceTimer->setSingleShot(true);
    searchDebounceTimer->setInterval(200);

    countsTimer = new QTimer(this);
    countsTimer->setObjectName(QStringLiteral("countsTimer"));
    countsTimer->setSingleShot(true);
    countsTimer->setInterval(200);

    selectionSizeTimer = new QTimer(this);
    selectionSizeTimer->setObjectName(QStringLiteral("selectionSizeTimer"));
    selectionSizeTimer->setSingleShot(true);
    selectionSizeTimer->setInterval(200);

    connect(volumeManager, &VolumeManager::volumesChanged, this, &MainWindow::onVolumesChanged,
            Qt::QueuedConnection);
    connect(scanner, &MediaScanner::scanProgress, this, &MainWindow::onScanProgress,
            Qt::QueuedConnection);
    connect(scanner, &MediaScanner::scanLogBatch, this, &MainWindow::onScanLogBatch,
            Qt::QueuedConnection);
    connect(scanner, &MediaScanner::scanFinished, this, &MainWindow::onScanFinished,
            Qt::QueuedConnection);
    connect(scanner, &MediaScanner::scanFinalising, this, &MainWindow::onScanFinalising,
            Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::operationProgress, this, &MainWindow::onOperationProgress,
            Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::operationLog, this, &MainWindow::onOperationLog,
            Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::operationItemDone, this, &MainWindow::onOperationItemDone,
            Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::operationFinished, this, &MainWindow::onOperationFinished,
            Qt::QueuedConnection);
    connect(mediaManager, &MediaManager::clipHarbourTrashUsed, this,
            &MainWindow::showClipHarbourTrashDialog, Qt::QueuedConnection);

    connect(filterTabs, &QTabBar::currentChanged, this, &MainWindow::onFilterChanged);
    connect(searchField, &QLineEdit::textChanged, searchDebounceTimer,
            qOverload<>(&QTimer::start));
    connect(searchDebounceTimer, &QTimer::timeout, this, &MainWindow::applySearchFromField);
    connect(searchField, &QLineEdit::textChanged, this, &MainWindow::rebuildFilterChips);
    connect(countsTimer, &QTimer::timeout, this, &MainWindow::updateCountLabels);
    connect(selectionSizeTimer, &QTimer::timeout, this, &MainWindow::updateSelectionSizeLabel);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::onSelectionChanged);
    connect(table, &QTableView::doubleClicked, this, &MainWindow::onTableDoubleClicked);
    connect(filterByBinButton, &QPushButton::clicked, this, &MainWindow::onFilterByBins);
    connect(exportCsvButton, &QPushButton::clicked, this, &MainWindow::onExportCsv);
    connect(manageMediaButton, &QPushButton::clicked, this, &MainWindow::onFileOperations);

    // The remembered rows are source rows: they are turned into paths before
    // the rows under them change, and dropped with a new table.
    auto keepAsPaths = [this] { rememberedPaths(); };
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, keepAsPaths);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, keepAsPaths);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, keepAsPaths);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, keepAsPaths);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (model->rowsBeingRemoved())
            rememberedPaths();
        else
            forgetSelection();
    });
    connect(proxy, &QAbstractItemModel::modelReset, this, &MainWindow::onTableRowsReplaced);

    connect(scanSelectedButton, &QPushButton::clicked, this, &MainWindow::onScanClicked);
    connect(scanAllButton, &QPushButton::clicked, this, &MainWindow::onScanAllClicked);
    connect(rebalanceButton, &QPushButton::clicked, this, &MainWindow::onRebalance);
    connect(volumeList, &VolumeListWidget::pathsDropped, this, &MainWindow::onPathsDropped);
    connect(projectList, &QListWidget::itemSelectionChanged, this,
            &MainWindow::onProjectsSelectionChanged);
    connect(table, &QTableView::customContextMenuRequested, this,
            &MainWindow::showTableContextMenu);

    // A window-wide shortcut also fires while one of the window's tool windows
    // is active, taking Escape from them; this one needs the focus in here.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("escapeShortcut"));
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &MainWindow::onEscapePressed,
            Qt::DirectConnection);

    // The menus' own keys work from the search field too; the standard editing
    // keys (Find, Select All) stay the field's.
    QList<QAction*> menuKeys;
    const QList<QAction*> actions = menuBar()->findChildren<QAction*>();
    for (QAction* action : actions) {
        const QKeySequence key = action->shortcut();
        if (key.isEmpty() || QKeySequence::keyBindings(QKeySequence::Find).contains(key)
            || QKeySequence::keyBindings(QKeySequence::SelectAll).contains(key))
            continue;
        menuKeys.append(action);
    }
    new MenuShortcutGuard(searchField, menuKeys);
}

void MainWindow::onEscapePressed()
{
    searchField->clear();
    projectList->clearSelection();
    filterTabs->setCurrentIndex(0);
}

// ---- busy state ---------------------------------------------------------------

void MainWindow::setBusy(bool busy)
{
    scanSelectedButton->setEnabled(!busy);
    scanAllButton->setEnabled(!busy);
    manageMediaButton->setEnabled(!busy && table->selectionModel()->hasSelection());
    rebalanceButton->setEnabled(!busy && model->rowCount() > 0);
    if (!busy && progress)
        progress->finish();
    volumeManager->setPaused(busy);
}

// ---- console ------------------------------------------------------------------

void MainWindow::logMessage(QtMsgType level, const QString& category, const QString& text)
{
    console->appendPlainText(formatConsoleLine(consoleTime(), level, category, text));
    writeConsoleLogLine(level, category, text);
}

void MainWindow::onScanLogBatch(QList<LogMsg> batch)
{
    if (batch.isEmpty())
        return;
    const QString time = consoleTime();
    QString text;
    text.reserve(batch.size() * 80);
    for (qsizetype i = 0; i < batch.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        const LogMsg& msg = batch.at(i);
        text += formatConsoleLine(time, msg.level, msg.category, msg.message);
    }
    console->appendPlainText(text);
}

// ---- volumes ------------------------------------------------------------------

void MainWindow::onDetectVolumes()
{
    const QList<VolumeInfo> detected = volumeManager->listVolumes();
    volumeManager->volumes = detected;
    refreshVolumeList(detected);
}

void MainWindow::onVolumesChanged(QList<VolumeInfo> volumes)
{
    refreshVolumeList(volumes);
}

void MainWindow::refreshVolumeList(const QList<VolumeInfo>& volumes)
{
    QSet<QString> remaining = userPaths;
    volumeList->rebuildVolumes(volumes);

    int withAvid = 0;
    for (const VolumeInfo& volume : volumes) {
        if (volume.hasAvidMediaFiles)
            ++withAvid;
        if (!remaining.isEmpty())
            remaining.remove(volume.rootPath);
    }
    for (const QString& path : std::as_const(remaining))
        addVolumePath(path);

    logMessage(QtInfoMsg, QStringLiteral("volumes"),
               QStringLiteral("Found %1 volumes (%2 with Avid MediaFiles)")
                   .arg(volumes.size())
                   .arg(withAvid));
}

void MainWindow::addVolumePath(const QString& path)
{
    if (volumeList->selectExisting(path))
        return;
    volumeList->appendFolder(path);
    userPaths.insert(path);
    logMessage(QtInfoMsg, QStringLiteral("volumes"), QStringLiteral("Added: %1").arg(path));
}

void MainWindow::onPathsDropped(QStringList paths)
{
    for (const QString& path : std::as_const(paths))
        addVolumePath(path);
}

void MainWindow::onCheckPermissions()
{
}

// ---- scans --------------------------------------------------------------------

ProgressDialog* MainWindow::progressDialog()
{
    if (!progress) {
        progress = new ProgressDialog(this);
        progress->setObjectName(QStringLiteral("progress"));
        connect(progress, &ProgressDialog::cancelRequested, this, &MainWindow::onCancelRequested);
    }
    return progress;
}

void MainWindow::onScanClicked()
{
    const QStringList paths = volumeList->selectedRootPaths();
    if (!paths.isEmpty()) {
        startScan(paths);
        return;
    }
    QMessageBox::information(this, tr("No Volumes Selected"),
                             tr("Select at least one volume, or use \"Scan All Volumes\"."),
                             QMessageBox::Ok);
}

void MainWindow::onScanAllClicked()
{
    QStringList paths = volumeManager->volumeRootPaths();
    for (const QString& path : std::as_const(userPaths)) {
        if (!paths.contains(path))
            paths.append(path);
    }
    logMessage(QtInfoMsg, QStringLiteral("scanner"),
               QStringLiteral("Scan All: %1 locations").arg(paths.size()));
    startScan(paths);
}

void MainWindow::startScan(const QStringList& paths)
{
    setBusy(true);
    progressDialog()->begin(tr("Scanning media..."));
    progressDialog()->setDetail(tr("Starting scan..."));
    scanTimer.start();
    MediaScanner::Options options;
    options.paths = paths;
    scanner->startScan(options);
}

void MainWindow::onScanProgress(int current, int total, QString currentPath)
{
    progressDialog()->setProgress(current, total);
    progressDialog()->setDetail(QDir::toNativeSeparators(currentPath));
}

void MainWindow::onScanFinalising()
{
    progressDialog()->setProgress(0, 0);
    progressDialog()->setDetail(tr("Finalising..."));
}

void MainWindow::onCancelRequested()
{
    scanner->cancel();
    mediaManager->worker.stopRequested.store(true);
    logMessage(QtWarningMsg, QStringLiteral("app"), QStringLiteral("Cancel requested"));
}

void MainWindow::onScanFinished(QList<MediaFile> results)
{
    model->setFiles(results);
    forgetSelection();
    scanTimeLabel->setText(tr("Scan: %1 ms").arg(scanTimer.isValid() ? scanTimer.elapsed() : 0));

    struct ProjectTotals
    {
        int files = 0;
        qint64 bytes = 0;
    };
    QHash<QString, ProjectTotals> projects;
    for (const MediaFile& file : std::as_const(results)) {
        ProjectTotals& totals = projects[file.project];
        ++totals.files;
        totals.bytes += file.sizeBytes;
    }
    QStringList names = projects.keys();
    std::sort(names.begin(), names.end());
    {
        // Rebuilding the list must not run the project filter once per change.
        const QSignalBlocker blocker(projectList);
        projectList->clear();
        for (const QString& name : std::as_const(names)) {
            const ProjectTotals& totals = projects[name];
            auto* item = new QListWidgetItem(projectIcon(name), name);
            item->setData(Qt::UserRole, name);
            item->setToolTip(tr("%1 files, %2").arg(QString::number(totals.files),
                                                    formatSize(totals.bytes)));
            projectList->addItem(item);
        }
    }

    resetFilters();
    updateFilterTabCounts();
    countsTimer->start();
    table->resizeColumnsToContents();
    capColumnWidths();
    setBusy(false);
}

void MainWindow::capColumnWidths()
{
    for (int column = 0; column < columnCount; ++column) {
        if (table->columnWidth(column) > maxAutoColumnWidth)
            table->setColumnWidth(column, maxAutoColumnWidth);
    }
}

void MainWindow::autoFitColumns()
{
    table->resizeColumnsToContents();
    capColumnWidths();
}

// ---- filters --------------------------------------------------------------------

void MainWindow::applyFilterKeepingSelection(const std::function<void()>& change)
{
    restoringSelection = true;
    snapshotSelection();
    const bool remembered = hasRememberedSelection();
    QItemSelectionModel* selection = table->selectionModel();
    // Dropping the old selection before the rows move spares the selection model
    // from carrying every selected row across the re-filter; it is rebuilt below.
    if (remembered)
        selection->clearSelection();
    change();
    if (remembered) {
        const QItemSelection restored = selectionFromRows(rememberedProxyRows());
        selection->clearSelection();
        // The ranges already span whole rows; letting the model expand them again
        // merges range by range, which grows with the square of their number.
        if (!restored.isEmpty())
            selection->select(restored, QItemSelectionModel::Select);
    }
    restoringSelection = false;
}

void MainWindow::snapshotSelection()
{
    if (!rememberedStale)
        return;
    rememberedStale = false;
    rememberedSelection.clear();
    const QList<int> rows = selectedProxyRows();
    rememberedRows.clear();
    rememberedRows.reserve(static_cast<size_t>(rows.size()));
    for (int row : rows)
        rememberedRows.push_back(proxy->mapToSource(proxy->index(row, 0)).row());
    std::sort(rememberedRows.begin(), rememberedRows.end());
    rememberedRowsValid = true;
}

const QSet<QString>& MainWindow::rememberedPaths()
{
    snapshotSelection();
    if (rememberedRowsValid) {
        rememberedSelection.clear();
        rememberedSelection.reserve(static_cast<qsizetype>(rememberedRows.size()));
        for (int source : rememberedRows)
            rememberedSelection.insert(model->fileAt(source).filePath);
        rememberedRows.clear();
        rememberedRowsValid = false;
    }
    return rememberedSelection;
}

bool MainWindow::hasRememberedSelection() const
{
    if (rememberedStale)
        return table->selectionModel()->hasSelection();
    return rememberedRowsValid ? !rememberedRows.empty() : !rememberedSelection.isEmpty();
}

QList<int> MainWindow::rememberedProxyRows() const
{
    QList<int> rows;
    auto addVisible = [this, &rows](int source) {
        const int row = proxy->mapFromSource(model->index(source, 0)).row();
        if (row >= 0)
            rows.append(row);
    };
    if (rememberedRowsValid) {
        rows.reserve(static_cast<qsizetype>(rememberedRows.size()));
        for (int source : rememberedRows)
            addVisible(source);
    } else if (!rememberedSelection.isEmpty()) {
        const QList<MediaFile>& files = model->files();
        for (qsizetype source = 0; source < files.size(); ++source) {
            if (rememberedSelection.contains(files.at(source).filePath))
                addVisible(int(source));
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MainWindow::forgetSelection()
{
    rememberedSelection.clear();
    rememberedRows.clear();
    rememberedRowsValid = false;
    rememberedStale = false;
}

void MainWindow::onFilterChanged(int index)
{
    if (index < 0 || index > 8)
        return;
    const int category = filterTabTable[index].category;
    applyFilterKeepingSelection([this, category] { proxy->setCategory(category); });
    countsTimer->start();
    rebuildFilterChips();
}

void MainWindow::applySearchFromField()
{
    onSearchChanged(searchField->text());
}

void MainWindow::onSearchChanged(QString text)
{
    applyFilterKeepingSelection([this, &text] { proxy->setSearchText(text); });
    countsTimer->start();
    rebuildFilterChips();
}

void MainWindow::onProjectsSelectionChanged()
{
    QSet<QString> projects;
    const QList<QListWidgetItem*> selected = projectList->selectedItems();
    for (const QListWidgetItem* item : selected)
        projects.insert(item->data(Qt::UserRole).toString());
    applyFilterKeepingSelection([this, &projects] { proxy->setProjectFilter(projects); });
    countsTimer->start();
    rebuildFilterChips();
}

void MainWindow::updateFilterTabCounts()
{
    const FilterCategoryCounts counts = countFilterCategories(model->files());
    for (int tab = 0; tab < 9; ++tab) {
        const FilterTab& row = filterTabTable[tab];
        const int count = counts.files[row.category];
        filterTabs->setTabText(tab, QStringLiteral("%1 (%2)").arg(
                                        QCoreApplication::translate("MainWindow", row.label),
                                        QString::number(count)));
        filterTabs->setTabVisible(tab, row.category == 0 || showAllFilterTabs || count > 0);
    }
}

void MainWindow::rebuildFilterChips()
{
    if (!chipsRow || !chipsRow->layout())
        return;
    QLayout* layout = chipsRow->layout();
    clearLayout(layout);

    const int tab = filterTabs->currentIndex();
    if (tab > 0) {
        QString type = filterTabs->tabText(tab);
        const qsizetype cut = type.indexOf(QLatin1String(" ("));
        if (cut > 0)
            type.truncate(cut);
        addFilterChip(tr("Type: %1").arg(type), [this] { filterTabs->setCurrentIndex(0); });
    }

    const QString search = searchField->text();
    if (!search.isEmpty()) {
        const QString shown = search.size() <= 24 ? search : search.left(22) + QStringLiteral("...");
        addFilterChip(tr("Search: \"%1\"").arg(shown), [this] { searchField->clear(); });
    }

    const QList<QListWidgetItem*> projects = projectList->selectedItems();
    for (const QListWidgetItem* item : projects) {
        const QString name = item->data(Qt::UserRole).toString();
        addFilterChip(tr("Project: %1").arg(name), [this, name] {
            // Found again by name: the list may have been rebuilt since.
            for (int row = 0; row < projectList->count(); ++row) {
                QListWidgetItem* entry = projectList->item(row);
                if (entry->isSelected() && entry->data(Qt::UserRole).toString() == name)
                    entry->setSelected(false);
            }
        });
    }

    if (binFilterActive) {
        for (const QString& name : std::as_const(binFilterNames))
            addFilterChip(tr("Bin: %1").arg(name), [this] { removeBinChips(); });
    }

    chipsRow->setVisible(layout->count() > 0);
}

void MainWindow::addFilterChip(const QString& text, const std::function<void()>& removal)
{
    auto* chip = new QPushButton(escapeMnemonics(text) + QStringLiteral("  \u2715"));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFlat(true);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setAttribute(Qt::WA_MacShowFocusRect, false);
    chip->setStyleSheet(QString::fromLatin1(chipStyleSheet));
    connect(chip, &QPushButton::clicked, this, removal);
    chipsRow->layout()->addWidget(chip);
}

void MainWindow::removeBinChips()
{
    // The dialog's emptied chain comes back through filterChainChanged.
    if (binFilterDialog) {
        binFilterDialog->clearSteps();
        return;
    }
    binFilterActive = false;
    binFilterNames.clear();
    applyFilterKeepingSelection([this] { proxy->setBinFilterMobs(false, QSet<QString>()); });
    rebuildFilterChips();
    countsTimer->start();
}

void MainWindow::resetFilters()
{
    {
        const QSignalBlocker blocker(filterTabs);
        filterTabs->setCurrentIndex(0);
    }
    {
        const QSignalBlocker blocker(searchField);
        searchField->clear();
    }
    if (binFilterDialog)
        binFilterDialog->clearSteps();
    binFilterActive = false;
    binFilterNames.clear();
    proxy->setCategory(0);
    proxy->setSearchText(QString());
    proxy->setProjectFilter(QSet<QString>());
    proxy->setBinFilterMobs(false, QSet<QString>());
    rebuildFilterChips();
}

void MainWindow::updateCountLabels()
{
    const MediaFilterProxy::VisibleTotals visible = proxy->visibleTotals();
    const int total = model->rowCount();
    QLocale& locale = numberLocale();
    if (visible.rows < total) {
        fileCountLabel->setText(tr("%1 files (filtered from %2)")
                                    .arg(locale.toString(visible.rows), locale.toString(total)));
    } else {
        fileCountLabel->setText(tr("%1 files").arg(locale.toString(visible.rows)));
    }
    sizeLabel->setText(formatSize(visible.bytes));
}

void MainWindow::updateSelectionSizeLabel()
{
    qint64 total = 0;
    const QItemSelection selection = table->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection)
        total += sumSizeOfRows(range.top(), range.bottom());
    selectionSizeLabel->setText(tr("%1 selected").arg(formatSize(total)));
}

qint64 MainWindow::sumSizeOfRows(int first, int last) const
{
    return proxy->sumSizeOfRows(first, last);
}

// ---- selection ------------------------------------------------------------------

const MediaFile& MainWindow::fileAtProxyRow(int row) const
{
    return model->fileAt(proxy->mapToSource(proxy->index(row, 0)).row());
}

QList<int> MainWindow::selectedProxyRows() const
{
    QList<int> rows;
    const QItemSelectionModel* selectionModel = table->selectionModel();
    const QItemSelection selection = selectionModel->selection();
    if (selection.isEmpty())
        return rows;
    const int visible = proxy->rowCount();
    const int lastColumn = proxy->columnCount() - 1;
    std::vector<bool> seen(static_cast<size_t>(visible), false);
    for (const QItemSelectionRange& range : selection) {
        const bool wholeRows = range.left() == 0 && range.right() == lastColumn;
        const int top = std::max(range.top(), 0);
        const int bottom = std::min(range.bottom(), visible - 1);
        for (int row = top; row <= bottom; ++row) {
            if (seen[static_cast<size_t>(row)])
                continue;
            if (wholeRows || selectionModel->isRowSelected(row, QModelIndex())) {
                seen[static_cast<size_t>(row)] = true;
                rows.append(row);
            }
        }
    }
    return rows;
}

QList<MediaFile> MainWindow::selectedFiles() const
{
    const QList<int> rows = selectedProxyRows();
    QList<MediaFile> files;
    files.reserve(rows.size());
    for (int row : rows)
        files.append(fileAtProxyRow(row));
    return files;
}

QItemSelection MainWindow::selectionFromRows(const QList<int>& rows) const
{
    QItemSelection selection;
    qsizetype i = 0;
    while (i < rows.size()) {
        const int first = rows.at(i);
        int last = first;
        ++i;
        while (i < rows.size() && rows.at(i) == last + 1) {
            last = rows.at(i);
            ++i;
        }
        selection.append(QItemSelectionRange(proxy->index(first, 0), proxy->index(last, columnCount - 1)));
    }
    return selection;
}

void MainWindow::onSelectionChanged()
{
    if (!restoringSelection)
        rememberedStale = true;
    updateSelectionLabels();
}

// A model reset clears the view's selection without selectionChanged: the
// labels would go on showing the old selection. Rows that survive a removal
// come back selected.
void MainWindow::onTableRowsReplaced()
{
    if (hasRememberedSelection()) {
        restoringSelection = true;
        const QItemSelection restored = selectionFromRows(rememberedProxyRows());
        if (!restored.isEmpty())
            table->selectionModel()->select(restored, QItemSelectionModel::Select);
        restoringSelection = false;
    }
    updateSelectionLabels();
}

void MainWindow::updateSelectionLabels()
{
    qint64 count = 0;
    const QItemSelection selection = table->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection)
        count += range.bottom() - range.top() + 1;

    const bool any = count > 0;
    manageMediaButton->setEnabled(any);
    selectionSeparator->setVisible(any);
    selectionLabel->setVisible(any);
    selectionSizeSeparator->setVisible(any);
    selectionSizeLabel->setVisible(any);
    if (any) {
        selectionLabel->setText(tr("%1 selected").arg(numberLocale().toString(count)));
        selectionSizeTimer->start();
    }
}

void MainWindow::onInvertSelection()
{
    const int visible = proxy->rowCount();
    if (visible == 0)
        return;
    std::vector<bool> selected(static_cast<size_t>(visible), false);
    for (int row : selectedProxyRows())
        selected[static_cast<size_t>(row)] = true;
    QList<int> rows;
    for (int row = 0; row < visible; ++row) {
        if (!selected[static_cast<size_t>(row)])
            rows.append(row);
    }

    QItemSelectionModel* selection = table->selectionModel();
    selection->clearSelection();
    if (!rows.isEmpty())
        selection->select(selectionFromRows(rows), QItemSelectionModel::Select);

    logMessage(QtInfoMsg, QStringLiteral("selection"),
               QStringLiteral("Inverted selection: %1 of %2 visible row%3 selected")
                   .arg(QString::number(rows.size()), QString::number(visible), plural(visible)));
}

void MainWindow::onSelectRelatives()
{
    const QList<int> selectedRows = selectedProxyRows();
    if (selectedRows.isEmpty())
        return;
    QSet<QString> masters;
    for (int row : selectedRows) {
        const QString& master = fileAtProxyRow(row).masterMobId;
        if (!master.isEmpty())
            masters.insert(master);
    }
    if (masters.isEmpty()) {
        logMessage(QtWarningMsg, QStringLiteral("relatives"),
                   QStringLiteral("No master MOBs in selection \u2014 nothing to follow"));
        return;
    }

    // Walked in source order, which needs no mapping per row; only the matches
    // are mapped to the view and put in its order.
    QList<int> rows;
    const QList<MediaFile>& all = model->files();
    for (qsizetype source = 0; source < all.size(); ++source) {
        const QString& master = all.at(source).masterMobId;
        if (master.isEmpty() || !masters.contains(master))
            continue;
        const int row = proxy->mapFromSource(model->index(int(source), 0)).row();
        if (row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty()) {
        logMessage(QtWarningMsg, QStringLiteral("relatives"),
                   QStringLiteral("No relatives found (the relatives may be filtered out)"));
        return;
    }

    QItemSelectionModel* selection = table->selectionModel();
    selection->clearSelection();
    selection->select(selectionFromRows(rows), QItemSelectionModel::Select);
    const QModelIndex first = proxy->index(rows.first(), 0);
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    table->scrollTo(first, QAbstractItemView::EnsureVisible);

    logMessage(QtInfoMsg, QStringLiteral("relatives"),
               QStringLiteral("Selected %1 relative%2 across %3 master clip%4")
                   .arg(QString::number(rows.size()), plural(rows.size()),
                        QString::number(masters.size()), plural(masters.size())));
}

void MainWindow::copySelectedPaths()
{
    const QList<int> rows = selectedProxyRows();
    if (rows.isEmpty())
        return;
    QStringList paths;
    paths.reserve(rows.size());
    for (int row : rows)
        paths.append(fileAtProxyRow(row).filePath);
    QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
}

void MainWindow::showTableContextMenu(QPoint pos)
{
    const QModelIndex index = table->indexAt(pos);
    QItemSelectionModel* selection = table->selectionModel();
    if (index.isValid() && !selection->isRowSelected(index.row(), QModelIndex())) {
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }

    QMenu menu(this);
    if (index.isValid()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QString shown = text.size() > 25 ? text.left(22) + QStringLiteral("...") : text;
        QAction* copy = menu.addAction(tr("Copy \"%1\"").arg(escapeMnemonics(shown)));
        connect(copy, &QAction::triggered, this,
                [text] { QGuiApplication::clipboard()->setText(text); });
        menu.addSeparator();
    }

    QAction* reveal = menu.addAction(tr("Reveal in Finder"));
    connect(reveal, &QAction::triggered, this, &MainWindow::onRevealInFinder);

    QAction* copyPath = menu.addAction(tr("Copy Path"));
    connect(copyPath, &QAction::triggered, this, &MainWindow::copySelectedPaths);

    bool anyMaster = false;
    for (int row : selectedProxyRows()) {
        if (!fileAtProxyRow(row).masterMobId.isEmpty()) {
            anyMaster = true;
            break;
        }
    }
    QAction* relatives = menu.addAction(tr("Select Relatives"));
    relatives->setEnabled(anyMaster);
    connect(relatives, &QAction::triggered, this, &MainWindow::onSelectRelatives);

    QAction* inverse = menu.addAction(tr("Select Inverse"));
    inverse->setEnabled(proxy->rowCount() > 0);
    connect(inverse, &QAction::triggered, this, &MainWindow::onInvertSelection);

    menu.addSeparator();
    QAction* copyTo = menu.addAction(tr("Copy To..."));
    connect(copyTo, &QAction::triggered, this, &MainWindow::onCopyToRequested);
    QAction* moveTo = menu.addAction(tr("Move To..."));
    connect(moveTo, &QAction::triggered, this, &MainWindow::onMoveToRequested);
    QAction* remove = menu.addAction(tr("Delete..."));
    connect(remove, &QAction::triggered, this, &MainWindow::onDeleteRequested);

    menu.exec(table->viewport()->mapToGlobal(pos));
}
