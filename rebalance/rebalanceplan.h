#pragma once

#include <QList>
#include <QString>

#include "rebalance/mxffolderid.h"

// One subfolder of an MXF root with its present and planned counts. The
// projected count is mxfCount + inCount - outCount.
struct RebalanceFolder
{
    QString name;
    MxfFolderId id;
    int mxfCount = 0;
    qint64 bytes = 0;
    int inCount = 0;
    int outCount = 0;
    qint64 inBytes = 0;
    qint64 outBytes = 0;
    bool isNew = false;
    bool isNumbered = false;
};

// One planned rename: the file keeps its name and goes to mxfRoot/target.
struct RebalanceMove
{
    QString srcPath;
    MxfFolderId target;
    QString masterMobId;
    qint64 size = 0;
};

// Everything one rebalance of one MXF root does.
struct RebalancePlan
{
    QString mxfRoot;
    QString volumeName;
    QList<RebalanceFolder> folders;
    QList<RebalanceMove> moves;
    QList<MxfFolderId> newFolders;
};
