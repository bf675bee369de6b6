#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "core/mediafile.h"
#include "rebalance/mxffolderid.h"
#include "rebalance/rebalanceplan.h"

class FolderCard;
class QComboBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class Rebalancer;

// Chooses a volume, previews its rebalance plan on folder cards, runs it after
// confirmation and follows the run with live counts. The demo form shows a
// ready-made plan and simulates the run without touching a file.
class RebalanceDialog : public QDialog
{
    Q_OBJECT

public:
    // The scanned files under each MXF folder, as positions in one list that
    // is shared with the window's table rather than copied.
    struct ScannedFiles
    {
        QList<MediaFile> files;
        QHash<QString, QList<qsizetype>> rowsByRoot;
    };

    RebalanceDialog(const QHash<QString, QString>& roots, const ScannedFiles& files, const QString& initialVolume,
                    QWidget* parent = nullptr);
    RebalanceDialog(const QHash<QString, QString>& roots, const QHash<QString, QList<MediaFile>>& filesByRoot,
                    const QString& initialVolume, QWidget* parent = nullptr);
    RebalanceDialog(const RebalancePlan& plan, QWidget* parent = nullptr);
    ~RebalanceDialog() override;

    bool didRun() const { return didRunFlag; }
    QString runVolume() const { return runVolumeName; }

signals:
    void logMessage(QtMsgType level, QString message);

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void reject() override;

private slots:
    void onVolumeChanged(int idx);
    void onRebalanceClicked();
    void onCancelClicked();
    void onPlanReady();
    void onProgress(int current, int total, QString detail);
    void onFinished(int succeeded, int failed, bool cancelled);
    void onAborted(QString reason);
    void onDemoTick();

private:
    void setUpWindow(const QString& title);
    void buildUi();
    void recomputePlan();
    void renderPlan();
    void clearCards();
    void showRescanNeeded(const QString& label);
    void recountFolders();
    void onFolderCountsReady();
    void updateSummary(int files, int folders, int newFolders, bool moved);
    QSet<MxfFolderId> affectedFolders() const;
    void beginLiveCounts();
    void advanceLiveCounts(int current);

    QHash<QString, QString> volumeRoots;
    ScannedFiles scanned;
    RebalancePlan plan;
    QFutureWatcher<RebalancePlan> planWatcher;
    // Files on disk per folder of the plan's root, counted after a run in
    // which moves failed.
    QFutureWatcher<QHash<MxfFolderId, int>> countWatcher;
    Rebalancer* rebalancer = nullptr;
    bool running = false;
    bool didRunFlag = false;
    QString runVolumeName;
    bool demo = false;
    bool finishedRun = false;
    QTimer* demoTimer = nullptr;
    QElapsedTimer demoClock;
    QComboBox* volumeCombo = nullptr;
    QLabel* summaryLabel = nullptr;
    QScrollArea* cardScroll = nullptr;
    QWidget* cardContainer = nullptr;
    QGridLayout* cardGrid = nullptr;
    QHash<MxfFolderId, FolderCard*> cards;
    QProgressBar* progressBar = nullptr;
    QLabel* progressLabel = nullptr;
    QPushButton* rebalanceButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QHash<MxfFolderId, int> liveCounts;
    QList<MxfFolderId> moveSources;
    int progressSeen = 0;
};
