#include "readers/avbextent.h"

#include <QFile>

#include <cstring>

namespace {

constexpr qint64 signatureSize = 12;
// After the signature: the object type "AObjDoc" as a length-counted text.
const char documentType[] = {0x07, 0x00, 'A', 'O', 'b', 'j', 'D', 'o', 'c'};
const char documentTypeBig[] = {0x00, 0x07, 'A', 'O', 'b', 'j', 'D', 'o', 'c'};
constexpr qint64 documentTypeSize = sizeof(documentType);

// Reads numbers in the bin's byte order from a buffer, failing past its end.
class HeaderReader
{
public:
    HeaderReader(const QByteArray& data, bool isBigEndian, qint64 start)
        : bytes(data)
        , bigEndian(isBigEndian)
        , at(start)
    {
    }

    bool skip(qint64 n)
    {
        if (n < 0 || at + n > bytes.size())
            return false;
        at += n;
        return true;
    }
    bool number(int width, quint32& value)
    {
        if (at + width > bytes.size())
            return false;
        value = 0;
        for (int i = 0; i < width; ++i) {
            const quint32 byte = uchar(bytes.at(at + (bigEndian ? i : width - 1 - i)));
            value = (value << 8) | byte;
        }
        at += width;
        return true;
    }
    bool text()
    {
        quint32 length = 0;
        return number(2, length) && skip(length);
    }
    qint64 position() const { return at; }

private:
    const QByteArray& bytes;
    const bool bigEndian;
    qint64 at;
};

} // namespace

AvbExtent avidBinExtent(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return AvbExtent::Unreadable;
    const qint64 size = file.size();
    // The header is a few texts and numbers; its longest texts are short.
    const QByteArray head = file.read(4096);
    if (head.size() < signatureSize + documentTypeSize)
        return AvbExtent::Unstructured;
    const bool bigEndian = uchar(head.at(0)) == 0x00;
    if (std::memcmp(head.constData() + signatureSize, bigEndian ? documentTypeBig : documentType, documentTypeSize)
        != 0)
        return AvbExtent::Unstructured;

    // Version byte, save date, object count, root index, "IIII", four more
    // numbers, the creator's text and 16 reserved bytes; then the objects.
    HeaderReader header(head, bigEndian, signatureSize + documentTypeSize);
    quint32 count = 0;
    quint32 ignored = 0;
    if (!header.skip(1) || !header.text() || !header.number(4, count) || !header.number(4, ignored)
        || !header.skip(4 + 16) || !header.text() || !header.skip(16))
        return AvbExtent::Cut;

    qint64 at = header.position();
    for (quint32 i = 0; i < count; ++i) {
        if (at + 8 > size || !file.seek(at))
            return AvbExtent::Cut;
        const QByteArray object = file.read(8);
        if (object.size() != 8)
            return file.error() == QFileDevice::NoError ? AvbExtent::Cut : AvbExtent::Unreadable;
        quint32 length = 0;
        HeaderReader entry(object, bigEndian, 4);
        entry.number(4, length);
        at += 8 + qint64(length);
        if (at > size)
            return AvbExtent::Cut;
    }
    return AvbExtent::Whole;
}
