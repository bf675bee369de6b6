#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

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

// The same entries as the folder scan matches its files against them, read
// without a text per entry: the file's bytes, where each entry's mob ids lie
// in them, the distinct project names, and the name and stem keys of
// PmrIndex in one text, each key giving its earliest entry.
struct PmrTable
{
    struct Entry
    {
        qsizetype fileMobId = -1;   // offset of the FILE record's UMID in `data`
        qsizetype masterMobId = -1; // of the MASTER record's UMID; -1 when none followed
        qsizetype project = 0;      // index in `projects`
    };
    QByteArray data;
    std::vector<Entry> entries;
    QList<QString> projects;
    QString keys;
    QHash<QStringView, qint32> byName;
    QHash<QStringView, qint32> byStem;
};

// What loadPmrIndex reads, as a table; `complete` as there.
PmrTable loadPmrTable(const QString& path, bool* complete);
PmrTable readPmrTable(const QByteArray& data, const QString& path, bool* complete);
// The entry a file of that name takes: the first under its name key, else
// the first under its stem key; null when there is none.
const PmrTable::Entry* findPmrEntry(const PmrTable& table, QStringView fileName);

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
