/*
 * Lays out a pmr file as a little-endian 12-byte header and a body of records in the order they
 * are added. Each FILE or MASTER record adds to a record count, and the pair count derives from
 * that when none has been set; raw appends change only the body. data() puts the header in front
 * of the body at call time, so setters can come after the records.
 */
#include "tests/support/pmrwriter.h"

#include <QFile>

PmrWriter& PmrWriter::addFile(const QByteArray& fileUmid, const QByteArray& fileName, const QByteArray& projectName)
{
    body += fileRecord(fileUmid, fileName, projectName);
    // Raw bytes from append() are not counted, so damaged records do not change the derived pair
    // count.
    ++records;
    return *this;
}

PmrWriter& PmrWriter::addMaster(const QByteArray& masterUmid)
{
    body += masterRecord(masterUmid);
    ++records;
    return *this;
}

PmrWriter& PmrWriter::addPair(const QByteArray& fileUmid, const QByteArray& fileName, const QByteArray& projectName,
                              const QByteArray& masterUmid)
{
    return addFile(fileUmid, fileName, projectName).addMaster(masterUmid);
}

PmrWriter& PmrWriter::append(const QByteArray& raw)
{
    body += raw;
    return *this;
}

PmrWriter& PmrWriter::setMagic(quint32 value)
{
    magic = value;
    return *this;
}

PmrWriter& PmrWriter::setVersion(quint32 value)
{
    version = value;
    return *this;
}

PmrWriter& PmrWriter::setPairCount(quint32 value)
{
    pairCount = value;
    return *this;
}

QByteArray PmrWriter::data() const
{
    // Without a set count, the records are paired up and rounded up: 3 records give (3 + 1) / 2 =
    // 2.
    const quint32 count = pairCount >= 0 ? quint32(pairCount) : (records + 1) / 2;
    return u32(magic) + u32(version) + u32(count) + body;
}

bool PmrWriter::writeFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = data();
    return file.write(bytes) == bytes.size();
}

QByteArray PmrWriter::fileRecord(const QByteArray& fileUmid, const QByteArray& fileName, const QByteArray& projectName)
{
    // The UMID is cut or zero-padded to exactly 32 bytes. Each name carries a 16-bit little-endian
    // length written as given, so a name longer than 65535 bytes does not match its length.
    return fileUmid.left(32).leftJustified(32, '\0') + u16(quint16(fileName.size())) + fileName
        + u16(quint16(projectName.size())) + projectName;
}

QByteArray PmrWriter::masterRecord(const QByteArray& masterUmid)
{
    // The same 32-byte UMID rule as FILE records, then four fixed bytes.
    return masterUmid.left(32).leftJustified(32, '\0') + QByteArray("\x01\x00\x00\x00", 4);
}

QByteArray PmrWriter::u16(quint16 value)
{
    // Low byte first, as are all the numbers in this file.
    const char bytes[2] = {char(value & 0xFF), char(value >> 8)};
    return QByteArray(bytes, 2);
}

QByteArray PmrWriter::u32(quint32 value)
{
    const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                           char(value >> 24)};
    return QByteArray(bytes, 4);
}
