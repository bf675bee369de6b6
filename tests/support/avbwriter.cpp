/*
 * Assembles synthetic Avid bin bytes for tests. The constructor starts the buffer with the 12-byte
 * header for the chosen byte order. Each chaining method then appends one piece: a tagged or
 * contiguous id, its hex text, raw bytes or id-free filler. The order of calls is therefore the
 * order of bytes in the file. The static helpers build the same pieces without a writer.
 */
#include "tests/support/avbwriter.h"

#include <QFile>

namespace {

// Takes `size` bytes given most significant first and reverses them for little-endian, so bytes 01
// 02 are appended as 02 01.
void appendNumber(QByteArray& out, const char* bigEndianBytes, int size, AvbWriter::ByteOrder order)
{
    for (int i = 0; i < size; ++i)
        out += bigEndianBytes[order == AvbWriter::BigEndian ? i : size - 1 - i];
}

} // namespace

AvbWriter::AvbWriter(ByteOrder byteOrder)
    : order(byteOrder)
    , bytes(header(byteOrder))
{
}

AvbWriter& AvbWriter::taggedMobId(const QByteArray& id)
{
    bytes += taggedMobIdBytes(id, order);
    return *this;
}

AvbWriter& AvbWriter::contiguousId(const QByteArray& id)
{
    // The id is cut or zero-padded to exactly 32 bytes.
    bytes += id.left(32).leftJustified(32, '\0');
    return *this;
}

AvbWriter& AvbWriter::textId(const QByteArray& id, TextForm form)
{
    bytes += textForm(id, form);
    return *this;
}

AvbWriter& AvbWriter::append(const QByteArray& raw)
{
    bytes += raw;
    return *this;
}

AvbWriter& AvbWriter::filler(int size, quint32 seed)
{
    bytes += fillerBytes(size, seed);
    return *this;
}

bool AvbWriter::writeFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure, as does a failed open.
    return file.write(bytes) == bytes.size();
}

QByteArray AvbWriter::header(ByteOrder order)
{
    if (order == BigEndian)
        return QByteArray("\x00\x06"
                          "DomainOBJD",
                          12);
    return QByteArray("\x06\x00"
                      "DomainDJBO",
                      12);
}

QByteArray AvbWriter::taggedMobIdBytes(const QByteArray& idIn, ByteOrder order)
{
    // Bytes 0-11 are copied unchanged, and each of bytes 12-15 is preceded by 0x44. Data1, Data2
    // and Data3 follow under tags 0x48, 0x46 and 0x46, then tag 0x41 with the number 8, then the
    // last 8 bytes raw.
    const QByteArray id = idIn.left(32).leftJustified(32, '\0');
    const char* d = id.constData();
    QByteArray out = id.left(12);
    for (int i = 12; i < 16; ++i) {
        out += char(0x44);
        out += d[i];
    }
    out += char(0x48);
    appendNumber(out, d + 16, 4, order);
    out += char(0x46);
    appendNumber(out, d + 20, 2, order);
    out += char(0x46);
    appendNumber(out, d + 22, 2, order);
    out += char(0x41);
    const char eight[4] = {0, 0, 0, 8};
    appendNumber(out, eight, 4, order);
    out += id.mid(24, 8);
    return out;
}

QByteArray AvbWriter::textForm(const QByteArray& id, TextForm form)
{
    // Only the first 32 bytes are encoded, giving up to 64 hex digits; Dashed splits them into two
    // 32-digit halves.
    QByteArray hex = id.left(32).toHex();
    if (form == UpperHex)
        return hex.toUpper();
    if (form == Dashed) {
        // Each half as 8-4-4-4-12, the halves joined by a dash.
        QByteArray out;
        for (int half = 0; half < 2; ++half) {
            const QByteArray h = hex.mid(half * 32, 32);
            if (half)
                out += '-';
            out += h.mid(0, 8) + '-' + h.mid(8, 4) + '-' + h.mid(12, 4) + '-' + h.mid(16, 4) + '-' + h.mid(20, 12);
        }
        return out;
    }
    return hex;
}

QByteArray AvbWriter::fillerBytes(int size, quint32 seed)
{
    QByteArray out(size, '\0');
    // An xorshift sequence seeded from `seed`, so equal seeds give identical filler.
    quint32 x = seed * 2654435761u + 0x6D2B79F5u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if ((x & 0x3) < 2)
            continue; // half the bytes stay zero, as in real bins
        uchar b = uchar(x >> 9);
        // No id pattern can start here: 06 and '0' are followed by a zero byte.
        if ((b == 0x06 || b == '0') && i + 1 < size) {
            out[i] = char(b);
            ++i;
            continue;
        }
        // At the last byte no zero can follow, so 0x06 or '0' is changed to 0x07.
        if (b == 0x06 || b == '0')
            b = 0x07;
        out[i] = char(b);
    }
    return out;
}

QByteArray AvbWriter::labelStyleId(quint32 seed)
{
    QByteArray id = QByteArray::fromHex("060e2b340401");
    quint32 x = seed * 2246822519u + 0x165667B1u;
    while (id.size() < 32) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const uchar b = uchar(x >> 7);
        // 0x06 is replaced by 0x07, so the seed-derived tail holds no further 06 byte.
        id += char(b == 0x06 ? 0x07 : b);
    }
    return id;
}
