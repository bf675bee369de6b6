#pragma once

#include <QByteArray>
#include <QString>

// Builds an msmFMID.pmr byte by byte: the 12-byte header (magic, version,
// pair count, little-endian) and alternating FILE and MASTER records. The
// pair count is the number of pairs added unless set; append() adds raw bytes
// for damaged files.
class PmrWriter
{
public:
    PmrWriter& addFile(const QByteArray& fileUmid, const QByteArray& fileName, const QByteArray& projectName);
    PmrWriter& addMaster(const QByteArray& masterUmid);
    PmrWriter& addPair(const QByteArray& fileUmid, const QByteArray& fileName, const QByteArray& projectName,
                       const QByteArray& masterUmid);
    PmrWriter& append(const QByteArray& raw);

    PmrWriter& setMagic(quint32 value);
    PmrWriter& setVersion(quint32 value);
    PmrWriter& setPairCount(quint32 value);

    QByteArray data() const;
    bool writeFile(const QString& path) const;

    // FILE record: UMID, u16 name length, name, u16 project length, project.
    static QByteArray fileRecord(const QByteArray& fileUmid, const QByteArray& fileName, const QByteArray& projectName);
    // MASTER record: UMID and four unread bytes.
    static QByteArray masterRecord(const QByteArray& masterUmid);
    static QByteArray u16(quint16 value);
    static QByteArray u32(quint32 value);

private:
    QByteArray body;
    quint32 magic = 1961;
    quint32 version = 8;
    qint64 pairCount = -1;
    quint32 records = 0;
};
