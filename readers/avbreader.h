#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSet>
#include <QString>

#include <functional>

// The mob ids an Avid bin references.
struct AvbBin
{
    QString path;
    QString name;
    QSet<QString> mobIds;
    bool ok = false;
};

// Larger bins are not read.
inline constexpr qint64 avbSizeCap = 268435456;

AvbBin readAvidBin(const QString& path);
// The same on a device already open for reading; a read error gives `ok`
// false and a warning, never the ids read before it.
AvbBin readAvidBin(QIODevice& device, const QString& path);

// The same reader on bytes already in memory; `path` names the bin.
AvbBin readAvidBinData(const QByteArray& data, const QString& path);

// Inserts the dotted text of the 32 bytes in both byte orders.
void addUmidBothOrders(QSet<QString>& ids, const uchar* bytes);

// Whether the first bytes are a bin header; `bigEndian` (may be null) tells
// which of the two byte orders it is.
bool isAvidBinHeader(const QByteArray& head, bool* bigEndian);

// Both scans over the bytes of a bin, adding what they find to `ids`.
void scanAvidBinIds(const uchar* data, qint64 size, bool bigEndian, QSet<QString>& ids);

// The same scans over bytes delivered in pieces: `read` puts up to `max`
// bytes at `into` and returns how many (0 at the end, negative on a read
// error, which ends the scan with false). The result does not depend on how
// the bytes are cut; `bufferSize` bounds the memory.
bool scanAvidBinStream(const std::function<qint64(char* into, qint64 max)>& read, qint64 bufferSize, bool bigEndian,
                       QSet<QString>& ids);
