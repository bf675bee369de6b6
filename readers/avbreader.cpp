#include "readers/avbreader.h"

#include "core/logcategories.h"
#include "readers/umid.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 umidSize = 32;
constexpr qint64 headerSize = 12;
// A mob id stored field by field: label, length, three instance bytes, Data1,
// Data2, Data3 and Data4, each behind a one-byte type tag.
constexpr qint64 taggedIdSize = 44;
constexpr qint64 textMinRun = 64;
constexpr qint64 textMaxRun = 76;
constexpr qint64 streamBuffer = 1 << 20;

const char headerLittle[headerSize] = {0x06, 0x00, 'D', 'o', 'm', 'a', 'i', 'n', 'D', 'J', 'B', 'O'};
const char headerBig[headerSize] = {0x00, 0x06, 'D', 'o', 'm', 'a', 'i', 'n', 'O', 'B', 'J', 'D'};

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

// The two scans run over a window [base, base + n) of the file. When the
// window is not the end of the file, positions whose look-ahead could reach
// past it are left for the next window, so the ids found do not depend on how
// the file is cut into windows.
struct ScanState
{
    qint64 binaryNext = 0;
    qint64 textNext = 0;
};

void scanBinary(const uchar* w, qint64 base, qint64 n, bool final, bool bigEndian, qint64& next, QSet<QString>& ids)
{
    const qint64 last = final ? n - umidSize : n - taggedIdSize;
    qint64 p = next - base;
    while (p <= last) {
        const void* hit = std::memchr(w + p, 0x06, size_t(last - p + 1));
        if (!hit) {
            p = last + 1;
            break;
        }
        p = static_cast<const uchar*>(hit) - w;
        const uchar* q = w + p;
        if (q[2] == 0x2B && q[3] == 0x34) {
            if (q[1] == 0x0E && q[4] == 0x04 && q[5] == 0x01) {
                addUmidBothOrders(ids, q);
                p += umidSize;
                continue;
            }
            if (q[1] == 0x0A && q[4] == 0x01 && q[12] == 0x44 && q[20] == 0x48 && n - p >= taggedIdSize
                && isTaggedMobId(q, bigEndian)) {
                uchar id[umidSize];
                assembleTaggedMobId(q, id);
                addUmidBothOrders(ids, id);
                p += taggedIdSize;
                continue;
            }
        }
        ++p;
    }
    next = base + std::max<qint64>(p, 0);
}

inline bool matchesTextPrefix(const uchar* q)
{
    // "060a2b34" or "060e2b34", letters in either case; q[0..2] is "060".
    const uchar a = q[3] | 0x20;
    return (a == 'a' || a == 'e') && q[4] == '2' && (q[5] | 0x20) == 'b' && q[6] == '3' && q[7] == '4';
}

void scanText(const uchar* w, qint64 base, qint64 n, bool final, qint64& next, QSet<QString>& ids)
{
    const qint64 last = final ? n - 8 : n - textMaxRun;
    qint64 pos = next - base;
    while (pos <= last) {
        const void* hit = std::memchr(w + pos, '0', size_t(last - pos + 1));
        if (!hit) {
            pos = last + 1;
            break;
        }
        const qint64 i = static_cast<const uchar*>(hit) - w;
        const uchar* q = w + i;
        if (q[1] != '6' || q[2] != '0' || !matchesTextPrefix(q)) {
            pos = i + 1;
            continue;
        }
        const qint64 limit = std::min(i + textMaxRun, n);
        qint64 end = i + 8;
        while (end < limit && (isHexDigit(w[end]) || w[end] == '-'))
            ++end;
        if (end - i < textMinRun) {
            pos = i + 1;
            continue;
        }
        uchar digits[textMaxRun];
        int count = 0;
        for (qint64 k = i; k < end; ++k) {
            if (w[k] != '-')
                digits[count++] = w[k];
        }
        if (count == 2 * umidSize) {
            uchar id[umidSize];
            for (int k = 0; k < umidSize; ++k)
                id[k] = uchar((hexValue(digits[2 * k]) << 4) | hexValue(digits[2 * k + 1]));
            addUmidBothOrders(ids, id);
        }
        pos = end;
    }
    next = base + std::max<qint64>(pos, 0);
}

void scanWindow(const uchar* w, qint64 base, qint64 n, bool final, bool bigEndian, ScanState& state, QSet<QString>& ids)
{
    scanBinary(w, base, n, final, bigEndian, state.binaryNext, ids);
    scanText(w, base, n, final, state.textNext, ids);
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
    uchar other[umidSize];
    std::memcpy(other, bytes, umidSize);
    std::swap(other[16], other[19]);
    std::swap(other[17], other[18]);
    std::swap(other[20], other[21]);
    std::swap(other[22], other[23]);
    ids.insert(umidToText(bytes));
    ids.insert(umidToText(other));
}

bool isAvidBinHeader(const QByteArray& head, bool* bigEndian)
{
    if (head.size() < headerSize)
        return false;
    const bool little = std::memcmp(head.constData(), headerLittle, headerSize) == 0;
    const bool big = !little && std::memcmp(head.constData(), headerBig, headerSize) == 0;
    if (bigEndian)
        *bigEndian = big;
    return little || big;
}

void scanAvidBinIds(const uchar* data, qint64 size, bool bigEndian, QSet<QString>& ids)
{
    ScanState state;
    scanWindow(data, 0, size, true, bigEndian, state, ids);
}

bool scanAvidBinStream(const std::function<qint64(char*, qint64)>& read, qint64 bufferSize, bool bigEndian,
                       QSet<QString>& ids)
{
    // A window must hold more than the longest look-ahead to make progress.
    const qint64 capacity = std::max<qint64>(bufferSize, 4 * textMaxRun);
    QByteArray buffer(capacity, Qt::Uninitialized);
    char* b = buffer.data();
    ScanState state;
    qint64 base = 0;
    qint64 filled = 0;
    for (;;) {
        bool end = false;
        while (filled < capacity) {
            const qint64 got = read(b + filled, capacity - filled);
            if (got < 0)
                return false;
            if (got == 0) {
                end = true;
                break;
            }
            filled += std::min(got, capacity - filled);
        }
        scanWindow(reinterpret_cast<const uchar*>(b), base, filled, end, bigEndian, state, ids);
        if (end)
            return true;
        const qint64 keep = std::clamp<qint64>(std::min(state.binaryNext, state.textNext) - base, 0, filled);
        std::memmove(b, b + keep, size_t(filled - keep));
        base += keep;
        filled -= keep;
    }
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcAvb) << "cannot open" << path << file.errorString();
        return emptyResult(path);
    }
    return readAvidBin(file, path);
}

AvbBin readAvidBin(QIODevice& device, const QString& path)
{
    AvbBin bin = emptyResult(path);
    bool bigEndian = false;
    if (!isAvidBinHeader(device.peek(headerSize), &bigEndian)) {
        qCWarning(lcAvb) << "not an Avid bin (header mismatch)" << path;
        return bin;
    }
    if (device.size() > avbSizeCap) {
        warnCap(path, device.size());
        return bin;
    }
    // Read in pieces into one buffer: a fresh buffer as large as the bin costs
    // more in page faults than the scan itself.
    const qint64 bufferSize = std::clamp<qint64>(device.size() + 1, 4096, streamBuffer);
    // A file that grows while it is read, or a device without an end, is read
    // no further than the cap.
    qint64 left = avbSizeCap;
    const bool read = scanAvidBinStream(
        [&device, &left](char* into, qint64 max) {
            const qint64 got = device.read(into, std::min(max, left));
            if (got > 0)
                left -= got;
            return got;
        },
        bufferSize, bigEndian, bin.mobIds);
    if (!read) {
        // The ids before a read error are not the bin's: a filter built on
        // them would drop clips the bin holds.
        qCWarning(lcAvb) << "cannot read" << path << device.errorString();
        bin.mobIds.clear();
        return bin;
    }
    bin.ok = true;
    return bin;
}
