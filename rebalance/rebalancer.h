#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/mediafile.h"
#include "core/workerthreadhandle.h"
#include "ops/proberecovery.h"
#include "rebalance/rebalanceplan.h"

// Plans a rebalance of one MXF root and carries a plan out on a worker thread
// of its own: stranded probes first, a pre-flight rename test per source
// folder, new folders, the renames clip group by clip group, and a reset of
// the touched folders' databases.
class Rebalancer : public QObject
{
    Q_OBJECT

public:
    explicit Rebalancer(QObject* parent = nullptr);
    ~Rebalancer() override;

    void executeAsync(const RebalancePlan& plan);
    // The run itself; executeAsync calls it on the worker thread.
    void execute(const RebalancePlan& plan);

    static RebalancePlan computePlan(const QString& mxfRoot, const QString& volumeName, const QList<MediaFile>& files);
    // The probe recovery of ops/proberecovery.h, which the start-up
    // recovery calls without this class.
    static ProbeRecoveryResult recoverStrandedProbes(const QString& mxfRoot);
    static QString groupKey(const QString& masterMobId, const QString& filePath);

    // Its stopRequested is the run's cancel flag, read before each clip group.
    WorkerThreadHandle worker{this};

signals:
    void progress(int current, int total, QString detail);
    void log(QtMsgType level, QString message);
    void finished(int succeeded, int failed, bool cancelled);
    void aborted(QString reason);
};
