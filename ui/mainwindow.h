#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QItemSelection>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/logmsg.h"
#include "core/mediafile.h"
#include "core/volumeinfo.h"
#include "ops/oprecovery.h"
// The window's free helpers have homes of their own; who names the window
// finds them here as well.
#include "ui/demomediafiles.h"
#include "ui/table/filtertab.h"

class BinFilterDialog;
class ManageMediaDialog;
class MediaFilterProxy;
class MediaManager;
class MediaScanner;
class MediaTableModel;
class MediaTableView;
class ProgressDialog;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPoint;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabBar;
class QTimer;
template <typename T>
class QFutureWatcher;
class VolumeListWidget;
struct RebalancePlan;
class VolumeManager;

// "%1 [%2] [%3] %4" with the four-character level tag, substituted in one pass.
QString formatConsoleLine(const QString& time, QtMsgType level, const QString& category, const QString& text);

// Warning icon for "No reference", question icon for "No database", folder otherwise.
QIcon projectIcon(const QString& project);

// The one top-level window: volumes and projects on the left, the filter bar,
// the media table and the console on the right, counts in the status bar.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The one way to write to the console pane; mirrors the line into the log file.
    void logMessage(QtMsgType level, const QString& category, const QString& text);

    void setBusy(bool busy);
    ProgressDialog* progressDialog();
    void startScan(const QStringList& paths);

    void performFileOperation(int operation);

    void refreshVolumeList(const QList<VolumeInfo>& volumes);
    void addVolumePath(const QString& path);

    void updateFilterTabCounts();
    void rebuildFilterChips();
    void resetFilters();
    void updateCountLabels();
    void updateSelectionSizeLabel();

    // Hand-offs to the table, for the parts of the window and the callers
    // that name the window: its files, its selection and its size sums.
    QList<MediaFile> selectedFiles() const;
    const MediaFile& fileAtProxyRow(int row) const;
    QItemSelection selectionFromRows(const QList<int>& rows) const;
    void applyFilterKeepingSelection(const std::function<void()>& change);
    qint64 sumSizeOfRows(int first, int last) const;

private slots:
    void onDetectVolumes();
    void onScanClicked();
    void onScanAllClicked();
    void onScanProgress(int current, int total, QString currentPath);
    void onScanLogBatch(QList<LogMsg> batch);
    void onScanFinished(QList<MediaFile> results);
    void onFilterChanged(int index);
    void onSearchChanged(QString text);
    void onExportCsv();
    void onProjectSummary();
    void onRevealInFinder();
    void onFileOperations();
    void onTableDoubleClicked(QModelIndex index);
    void onPathsDropped(QStringList paths);
    void onCheckPermissions();
    void onFilterByBins();
    void onAbout();
    void showClipHarbourTrashDialog(QString trashFolderPath, int fileCount);
    void onRebalance();
    void onRebalanceLog(QtMsgType level, QString message);
    void onSelectionChanged();
    void onSelectRelatives();
    void onInvertSelection();
    void autoFitColumns();
    void showTableContextMenu(QPoint pos);

private:
    void setupUi();
    QWidget* buildSidePanel();
    QWidget* buildTopBar();
    void buildTable();
    void buildStatusBar();
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildSpecialMenu();
    void buildDebugMenu();
    void buildHelpMenu();
    void setupConnections();

    void onVolumesChanged(QList<VolumeInfo> volumes);
    void dropRowsOfGoneVolumes(const QStringList& goneRoots, const QList<VolumeInfo>& volumes);
    void onScanFinalising();
    void onScanCancelled();
    void onCancelRequested();
    void onEscapePressed();
    void applySearchFromField();
    void onProjectsSelectionChanged();
    void addFilterChip(const QString& text, const std::function<void()>& removal);
    void removeBinChips();

    void onCopyToRequested();
    void onMoveToRequested();
    void onDeleteRequested();
    void onOperationProgress(QString fileName, int current, int total, double pct);
    void onOperationLog(QtMsgType level, QString message);
    void onOperationItemDone(QString fileName, QString filePath, bool success, QString error, bool skipped);
    void onOperationFinished(int succeeded, int failed);
    void runStartupRecovery();
    void onRecoveryWatcherFinished(QFutureWatcher<OpRecovery::Summary>* watcher);
    void onRecoveryFinished(const OpRecovery::Summary& summary);
    void checkForCrashReports();

    void onAddFolderOrVolume();
    void onShowConsoleToggled(bool on);
    void onShowAllFilterTabsToggled(bool on);
    void onSlowModeToggled(bool on);
    void onVerificationToggled(bool on);
    void onRawHexToggled(bool on);
    void onFusionToggled(bool on);
    void onRevealLogs();

    void onExportCsvFinished(bool written, const QString& path, qsizetype rows, const QString& word);
    void applyBinFilterToProxy(bool isActive, const QSet<QString>& acceptedMobs);
    void onBinFilterChainChanged(bool isActive, const QSet<QString>& acceptedMobs, const QStringList& binNames);
    void openRebalanceDemo(RebalancePlan (*generator)());
    void onVomit();

    void updateSelectionLabels();
    void fitChipsHeight();

    VolumeManager* volumeManager = nullptr;
    MediaScanner* scanner = nullptr;
    MediaManager* mediaManager = nullptr;
    MediaTableModel* model = nullptr;
    MediaFilterProxy* proxy = nullptr;
    QSplitter* mainSplitter = nullptr;
    QWidget* sidePanel = nullptr;
    VolumeListWidget* volumeList = nullptr;
    QPushButton* scanSelectedButton = nullptr;
    QPushButton* scanAllButton = nullptr;
    QListWidget* projectList = nullptr;
    QTabBar* filterTabs = nullptr;
    QWidget* chipsRow = nullptr;
    // Holds chipsRow: however many chips there are, they scroll within the
    // room the filter row leaves them and never widen the window.
    QScrollArea* chipsScroll = nullptr;
    QLineEdit* searchField = nullptr;
    // The table owns the memory of its selection, its selection tools and its
    // context menu; the window wires them to its console and operations.
    MediaTableView* table = nullptr;
    QPlainTextEdit* console = nullptr;
    QSplitter* tableSplitter = nullptr;
    ProgressDialog* progress = nullptr;
    QPushButton* manageMediaButton = nullptr;
    QPushButton* filterByBinButton = nullptr;
    QPushButton* exportCsvButton = nullptr;
    QAction* exportCsvAction = nullptr;
    int exportsRunning = 0;
    QPushButton* rebalanceButton = nullptr;
    QLabel* fileCountLabel = nullptr;
    QLabel* selectionLabel = nullptr;
    QLabel* sizeLabel = nullptr;
    QLabel* selectionSizeLabel = nullptr;
    QLabel* scanTimeLabel = nullptr;
    QLabel* selectionSeparator = nullptr;
    QLabel* selectionSizeSeparator = nullptr;
    QElapsedTimer scanTimer;
    // The scan whose result is on its way was cancelled.
    bool scanWasCancelled = false;
    bool showAllFilterTabs = false;
    QSet<QString> userPaths;
    // Manage Media while it is open: files of a volume that goes leave it.
    QPointer<ManageMediaDialog> manageMediaDialog;
    bool removeRowsAfterOperation = false;
    QSet<QString> pathsToRemove;
    QString operationTitle;
    // Items of the running file operation, and how many it skipped.
    int operationTotal = 0;
    int operationSkipped = 0;
    BinFilterDialog* binFilterDialog = nullptr;
    bool binFilterActive = false;
    QStringList binFilterNames;
    QTimer* countsTimer = nullptr;
    QTimer* selectionSizeTimer = nullptr;

    QString startupStyleName;
};
