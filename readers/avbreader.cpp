#include "readers/avbreader.h"

#include "core/logcategories.h"
#include "readers/umid.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kUmidSize = 32;
constexpr qint64 kHeaderSize = 12;
// A mob id stored field by field: label, length, three instance bytes, Data1,
// Data2, Data3 and Data4, each behind a one-byte type tag.
constexpr qint64 kTaggedIdSize = 44;
constexpr qint64 kTextMinRun = 64;
constexpr qint64 kTextMaxRun = 76;

const char kHeaderLittle[kHeaderSize] = {0x06, 0x00, 'D', 'o', 'm', 'a', 'i', 'n', 'D', 'J', 'B', 'O'};
const char kHeaderBig[kHeaderSize] = {0x00, 0x06, 'D', 'o', 'm', 'a', 'i', 'n', 'O', 'B', 'J', 'D'};

inline bool isHexDigit(uchar c)
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

inline uchar hexValue(uchar c)
{
    return c <= '9' ? uchar(c - '0') : uchar((c | 0x20) - 'a' + 10);
}

// The tags and the Data4 count of 8 (in the bin's byte order) must all be in
// place; the label bytes and the 44/48 tags alone also occur in other data.
bool isTaggedMobId(const uchar* p, bool bigEndian)
{
    if (p[12] != 0x44 || p[14] != 0x44 || p[16] != 0x44 || p[18] != 0x44 || p[20] != 0x48 || p[25] != 0x46
        || p[28] != 0x46 || p[31] != 0x41) {
        return false;
    }
    static const uchar countLittle[4] = {8, 0, 0, 0};
    static const uchar countBig[4] = {0, 0, 0, 8};
    return std::memcmp(p + 32, bigEndian ? countBig : countLittle, 4) == 0;
}

void assembleTaggedMobId(const uchar* p, uchar* out)
{
    std::memcpy(out, p, 12);
    out[12] = p[13];
    out[13] = p[15];
    out[14] = p[17];
    out[15] = p[19];
    std::memcpy(out + 16, p + 21, 4);
    std::memcpy(out + 20, p + 26, 2);
    std::memcpy(out + 22, p + 29, 2);
    std::memcpy(out + 24, p + 36, 8);
}

void scanBinary(const uchar* d, qint64 size, bool bigEndian, QSet<QString>& ids)
{
    if (size < kUmidSize)
        return;
    const qint64 last = size - kUmidSize;
    qint64 p = 0;
    while (p <= last) {
        const void* hit = std::memchr(d + p, 0x06, size_t(last - p + 1));
        if (!hit)
            return;
        p = static_cast<const uchar*>(hit) - d;
        const uchar* q = d + p;
        if (q[2] == 0x2B && q[3] == 0x34) {
            if (q[1] == 0x0E && q[4] == 0x04 && q[5] == 0x01) {
                addUmidBothOrders(ids, q);
                p += kUmidSize;
                continue;
            }
            if (q[1] == 0x0A && q[4] == 0x01 && q[12] == 0x44 && q[20] == 0x48 && size - p >= kTaggedIdSize
                && isTaggedMobId(q, bigEndian)) {
                uchar id[kUmidSize];
                assembleTaggedMobId(q, id);
                addUmidBothOrders(ids, id);
                p += kTaggedIdSize;
                continue;
            }
        }
        ++p;
    }
}

inline bool matchesTextPrefix(const uchar* q)
{
    // "060a2b34" or "060e2b34", letters in either case; q[0..2] is "060".
    const uchar a = q[3] | 0x20;
    return (a == 'a' || a == 'e') && q[4] == '2' && (q[5] | 0x20) == 'b' && q[6] == '3' && q[7] == '4';
}

void scanText(const uchar* d, qint64 size, QSet<QString>& ids)
{
    qint64 pos = 0;
    while (size - pos >= 8) {
        const void* hit = std::memchr(d + pos, '0', size_t(size - 8 - pos + 1));
        if (!hit)
            return;
        const qint64 i = static_cast<const uchar*>(hit) - d;
        const uchar* q = d + i;
        if (q[1] != '6' || q[2] != '0' || !matchesTextPrefix(q)) {
            pos = i + 1;
            continue;
        }
        const qint64 limit = std::min(i + kTextMaxRun, size);
        qint64 end = i + 8;
        while (end < limit && (isHexDigit(d[end]) || d[end] == '-'))
            ++end;
        if (end - i < kTextMinRun) {
            pos = i + 1;
            continue;
        }
        uchar digits[kTextMaxRun];
        int count = 0;
        for (qint64 k = i; k < end; ++k) {
            if (d[k] != '-')
                digits[count++] = d[k];
        }
        if (count == 2 * kUmidSize) {
            uchar id[kUmidSize];
            for (int k = 0; k < kUmidSize; ++k)
                id[k] = uchar((hexValue(digits[2 * k]) << 4) | hexValue(digits[2 * k + 1]));
            addUmidBothOrders(ids, id);
        }
        pos = end;
    }
}

void warnCap(const QString& path, qint64 size)
{
    qCWarning(lcAvb) << "Avid bin exceeds cap" << path << size << "bytes";
}

AvbBin emptyResult(const QString& path)
{
    AvbBin bin;
    bin.path = path;
    bin.name = QFileInfo(path).completeBaseName();
    return bin;
}

} // namespace

void addUmidBothOrders(QSet<QString>& ids, const uchar* bytes)
{
    uchar other[kUmidSize];
    std::memcpy(other, bytes, kUmidSize);
    std::swap(other[16], other[19]);
    std::swap(other[17], other[18]);
    std::swap(other[20], other[21]);
    std::swap(other[22], other[23]);
    ids.insert(umidToText(bytes));
    ids.insert(umidToText(other));
}

bool isAvidBinHeader(const QByteArray& head, bool* bigEndian)
{
    if (head.size() < kHeaderSize)
        return false;
    const bool little = std::memcmp(head.constData(), kHeaderLittle, kHeaderSize) == 0;
    const bool big = !little && std::memcmp(head.constData(), kHeaderBig, kHeaderSize) == 0;
    if (bigEndian)
        *bigEndian = big;
    return little || big;
}

void scanAvidBinIds(const uchar* data, qint64 size, bool bigEndian, QSet<QString>& ids)
{
    scanBinary(data, size, bigEndian, ids);
    scanText(data, size, ids);
}

AvbBin readAvidBinData(const QByteArray& data, const QString& path)
{
    AvbBin bin = emptyResult(path);
    bool bigEndian = false;
    if (!isAvidBinHeader(data, &bigEndian)) {
        qCWarning(lcAvb) << "not an Avid bin (header mismatch)" << path;
        return bin;
    }
    if (data.size() > avbSizeCap) {
        warnCap(path, data.size());
        return bin;
    }
    scanAvidBinIds(reinterpret_cast<const uchar*>(data.constData()), data.size(), bigEndian, bin.mobIds);
    bin.ok = true;
    return bin;
}

AvbBin readAvidBin(const QString& path)
{
    AvbBin bin = emptyResult(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcAvb) << "cannot open" << path << file.errorString();
        return bin;
    }
    bool bigEndian = false;
    if (!isAvidBinHeader(file.peek(kHeaderSize), &bigEndian)) {
        qCWarning(lcAvb) << "not an Avid bin (header mismatch)" << path;
        return bin;
    }
    if (file.size() > avbSizeCap) {
        warnCap(path, file.size());
        return bin;
    }
    const QByteArray data = file.readAll();
    file.close();
    scanAvidBinIds(reinterpret_cast<const uchar*>(data.constData()), data.size(), bigEndian, bin.mobIds);
    bin.ok = true;
    return bin;
}
