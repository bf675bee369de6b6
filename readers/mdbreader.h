#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

// One mob of a folder's msmMMOB.mdb.
struct MdbMob
{
    QByteArray rawMobId;
    QString mobId;
    QString name;
    QString bin;
    QString sourcePath;
    QString sourceFile;
    QString container;
    bool imported = false;
};

Q_DECLARE_TYPEINFO(MdbMob, Q_RELOCATABLE_TYPE);

// One NUL-terminated property string. `bytes` refers into the buffer that was
// split (no copy); it is valid only while that buffer is.
struct MdbToken
{
    qint64 offset = 0;
    QByteArray bytes;
};

// A text of a msmMMOB.mdb as the place of its bytes in the file; empty when
// `length` is 0.
struct MdbText
{
    qint64 start = 0;
    qint64 length = 0;
};

// One mob with its texts as places in the file: MdbMob's texts are these
// bytes decoded, and its `sourceFile` is the part after the last separator
// of the path at `sourceFileOf` (a record may take it from another record
// than its `sourcePath`).
struct MdbRawMob
{
    qint64 id = 0; // where the mob id first occurs
    MdbText name;
    MdbText bin;
    MdbText sourcePath;
    MdbText sourceFileOf;
    const QString* container = nullptr;
    bool imported = false;
};

// The mobs of one msmMMOB.mdb as the folder scan and the lookup by UMID use
// them, read without a text per property: the file's bytes, its mobs in
// readMdbFile's order, and each mob by its 32 id bytes.
struct MdbTable
{
    QByteArray data;
    std::vector<MdbRawMob> mobs;
    QHash<QByteArrayView, qint32> byId;
};

// What loadMdbIndex reads, as a table; `recognised` as there.
MdbTable loadMdbTable(const QString& path, bool* recognised);
MdbTable readMdbTable(const QByteArray& data, const QString& path, bool* recognised);
// The mob with these 32 id bytes; null when the table has none.
const MdbRawMob* findMdbMob(const MdbTable& table, const uchar* id);
// The mob with its texts, as readMdbFile gives it.
MdbMob mdbMobAt(const MdbTable& table, const MdbRawMob& raw);
// The same without `rawMobId` and `mobId`.
MdbMob mdbMobTextsAt(const MdbTable& table, const MdbRawMob& raw);

extern const QSet<QString> mdbContainerTokens;
extern const QByteArray mdbImportSettingKey;
extern const QByteArray mdbOrgBinKey;
extern const QByteArray mdbSrcFileKey;
extern const QByteArray mdbPlaceholderUmid;

// `recognised` (may be null) becomes true when the file looks like an Avid MDB.
QList<MdbMob> readMdbFile(const QString& path, bool* recognised);
// The same on a device already open for reading; a read error gives an empty
// list, `recognised` false and a warning.
QList<MdbMob> readMdbFile(QIODevice& device, const QString& path, bool* recognised);
QHash<QString, MdbMob> loadMdbIndex(const QString& path, bool* recognised);

// The same reader on bytes already in memory; `path` only names the source in
// log lines.
QList<MdbMob> readMdbData(const QByteArray& data, const QString& path, bool* recognised);
QHash<QString, MdbMob> indexMdbMobs(const QList<MdbMob>& mobs);

QList<qint64> scanUmidOffsets(const QByteArray& data);
QList<MdbToken> splitMdbTokens(const uchar* data, qint64 from, qint64 to);
MdbMob parseMdbProperties(const uchar* data, qint64 from, qint64 to);
QString mdbTokenValue(const QList<MdbToken>& tokens, int keyIndex);
