#pragma once

#include <QList>
#include <QString>

#include "core/mediafile.h"

// One MXF root among a scan's files: its path, the label the rebalance lists
// it under, the folder a re-scan after the rebalance starts from, and the
// positions of its files in the scan's list.
struct ScannedMxfRoot
{
    QString path;
    QString label;
    QString rescanRoot;
    QList<qsizetype> rows;
};

// The MXF roots of `files`, in the order of each root's first file. A file
// belongs to a root when the folder above its own is named "MXF" (in any
// letter case); other files belong to none. A root's label is its first
// file's volume name (else the last part of its volume root, else the root's
// path), made unique with " (2)", " (3)" ... in that order. One pass: each
// folder is looked up once, and a scan lists a folder's files together.
QList<ScannedMxfRoot> groupByMxfRoot(const QList<MediaFile>& files);
