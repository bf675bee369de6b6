/*
 * Appends to one byte buffer through chained calls, each returning the writer. A test lays out a
 * file in order and then writes it with writeFile or reads data(). mob() combines the smaller
 * pieces into one record.
 */
#include "tests/support/mdbwriter.h"

#include <QFile>

MdbWriter& MdbWriter::dictionary()
{
    return token("_VERSION").token("1").token("_USER").token("editor");
}

MdbWriter& MdbWriter::token(const QByteArray& text)
{
    bytes += text;
    bytes += '\0';
    return *this;
}

MdbWriter& MdbWriter::property(const QByteArray& key, const QByteArray& value)
{
    return token(value).token(key);
}

MdbWriter& MdbWriter::recordHeader(const QByteArray& name, int pairs, int countField)
{
    // The count written can differ from the pairs emitted: recordHeader("X", 2, 5) writes count 5
    // and two pairs.
    const int count = countField < 0 ? pairs : countField;
    bytes += name;
    bytes += '\0';
    bytes += pair(0x10);
    // The count takes two bytes, low first: 300 becomes 2C 01.
    bytes += char(count & 0xFF);
    bytes += char((count >> 8) & 0xFF);
    for (int i = 0; i < pairs; ++i)
        bytes += pair(quint8(0x20 + i));
    return *this;
}

MdbWriter& MdbWriter::umid(const QByteArray& id)
{
    // Ids are cut or zero-filled to exactly 32 bytes.
    bytes += id.left(32).leftJustified(32, '\0');
    return *this;
}

MdbWriter& MdbWriter::mob(const Mob& m)
{
    // A zero byte first, so that no property or name runs into the bytes of
    // the previous record.
    bytes += '\0';
    if (!m.sourcePath.isEmpty())
        property("_SRCFILE", m.sourcePath);
    if (!m.container.isEmpty())
        token(m.container);
    if (m.imported)
        property("_IMPORTSETTING", "1");
    for (const QByteArray& inner : m.innerIds) {
        umid(inner);
        bytes += '\0';
    }
    if (!m.bin.isEmpty())
        property("_ORG_BIN", m.bin);
    return recordHeader(m.name, m.pairs).umid(m.mobId);
}

MdbWriter& MdbWriter::append(const QByteArray& raw)
{
    bytes += raw;
    return *this;
}

MdbWriter& MdbWriter::padTo(qint64 size)
{
    // Never shortens; a buffer already at or past size is left alone.
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    return *this;
}

bool MdbWriter::writeFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only if every byte reached the file.
    return file.write(bytes) == bytes.size();
}

QByteArray MdbWriter::pair(quint8 value)
{
    const char p[8] = {char(value), 0, 1, 0, 0, 0, 0, 0};
    return QByteArray(p, 8);
}

QByteArray MdbWriter::placeholderUmid()
{
    return QByteArray::fromHex("060a2b340101010001010f0013000000bacc8a260647d528e5cd3f5b5f40443f");
}
