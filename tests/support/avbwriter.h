#pragma once

#include <QByteArray>
#include <QString>

// Builds an Avid bin (.avb) byte by byte: the 12-byte header in either byte
// order, mob ids in the bin's tagged field form, contiguous 32-byte ids, ids
// as hexadecimal text and filler that holds no id.
class AvbWriter
{
public:
    enum ByteOrder { LittleEndian, BigEndian };
    enum TextForm { LowerHex, UpperHex, Dashed };

    explicit AvbWriter(ByteOrder order = LittleEndian);

    // The id's bytes 16-19 (Data1), 20-21 (Data2) and 22-23 (Data3) are read
    // as big-endian numbers and stored in the bin's byte order.
    AvbWriter& taggedMobId(const QByteArray& id);
    AvbWriter& contiguousId(const QByteArray& bytes);
    AvbWriter& textId(const QByteArray& id, TextForm form = LowerHex);
    AvbWriter& append(const QByteArray& raw);
    AvbWriter& filler(int size, quint32 seed = 1);

    const QByteArray& data() const { return bytes; }
    bool writeFile(const QString& path) const;

    static QByteArray header(ByteOrder order);
    static QByteArray taggedMobIdBytes(const QByteArray& id, ByteOrder order);
    static QByteArray textForm(const QByteArray& id, TextForm form);
    // Bin-like bytes (many zeros) in which no id pattern occurs.
    static QByteArray fillerBytes(int size, quint32 seed);
    // A first-pattern id: 06 0E 2B 34 04 01 and 26 seed-derived bytes.
    static QByteArray labelStyleId(quint32 seed);

private:
    ByteOrder order;
    QByteArray bytes;
};
