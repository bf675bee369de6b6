#include "scan/scanpool.h"

#include <QThread>

QThreadPool* scanThreadPool()
{
    // Never deleted: deleting a pool waits for its tasks.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(QThread::idealThreadCount());
        p->setObjectName(QStringLiteral("scan pool"));
        return p;
    }();
    return pool;
}
