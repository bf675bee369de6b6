#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QSet>
#include <QString>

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
