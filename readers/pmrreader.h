#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>

// One FILE/MASTER pair of a folder's msmFMID.pmr.
struct PmrEntry
{
    QString fileMobId;
    QString masterMobId;
    QString fileName;
    QString projectName;
};

// The entries of one folder, each list in file order.
struct PmrIndex
{
    QHash<QString, QList<PmrEntry>> byName;
    QHash<QString, QList<PmrEntry>> byStem;
};

// `complete` (may be null) becomes true only when every record the header
// announces was read; otherwise the list holds what was read before the damage.
QList<PmrEntry> readPmrFile(const QString& path, bool* complete);
// The same on a device already open for reading; a read error gives an empty
// list and a warning, never the part read before it.
QList<PmrEntry> readPmrFile(QIODevice& device, const QString& path, bool* complete);
PmrIndex loadPmrIndex(const QString& path, bool* complete);

// The same reader on bytes already in memory; `path` only names the source in
// warnings.
QList<PmrEntry> readPmrData(const QByteArray& data, const QString& path, bool* complete);
PmrIndex indexPmrEntries(const QList<PmrEntry>& entries);

// The index keys of a file name.
QString pmrNameKey(const QString& fileName);
QString pmrStemKey(const QString& nameKey);

// A name field: leading zero bytes skipped, cut at the next zero byte, UTF-8
// when valid, else Mac OS Roman.
QString decodePmrName(const uchar* bytes, qint64 length);
