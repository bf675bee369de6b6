/*
 * Reads the start of an MXF file and extracts from its header metadata the picture or sound
 * properties, package id and name, duration and a codec name. parseMxfHeaderMetadata walks the KLV
 * triplets after the first partition pack and hands the local sets of chosen metadata keys to
 * readDurationSet, readMxfPackage and readMxfDescriptor, which all write into one MxfHeaderInfo.
 * It then derives the audio flag, duration rule, resolution and codec text from what was gathered.
 * parseMxfFile reads 256 KiB into a per-thread buffer and, when the result lacks a usable
 * descriptor, a UMID or a material package name, reads up to 512 KiB and parses again.
 */
#include "readers/mxfheader.h"

#include "core/logcategories.h"
#include "platform/readonlyfile.h"
#include "readers/essencelabels.h"
#include "readers/umid.h"

#include <QDebug>
#include <QThreadStorage>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Size of the first read; parseMxfFile treats a shorter result as the end of the file.
constexpr qint64 FirstReadBytes = 262144;
// Ceiling of the second read, and the capacity reserved once per thread buffer.
constexpr qint64 MaxReadBytes = 524288;

// The first match of these 14 bytes marks the key where the KLV walk starts; the walk begins 16
// bytes after it.
constexpr uchar partitionPackPrefix[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                           0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
// Keys of metadata sets start with these 12 bytes; key byte 12 must also be 01, and key byte 14
// picks the kind of set.
constexpr uchar metadataSetPrefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01};

// Bounds-checked view: every read outside the buffer gives 0.
struct Bytes
{
    const uchar* data;
    qint64 size;

    explicit Bytes(const QByteArray& b)
        : data(reinterpret_cast<const uchar*>(b.constData()))
        , size(b.size())
    {
    }

    // Reads outside the buffer give 0 instead of touching memory past it.
    uchar at(qint64 i) const { return (i >= 0 && i < size) ? data[i] : 0; }

    // Big-endian, as MXF stores integers.
    quint32 u32(qint64 i) const
    {
        return quint32(at(i)) << 24 | quint32(at(i + 1)) << 16 | quint32(at(i + 2)) << 8 | quint32(at(i + 3));
    }

    quint16 u16(qint64 i) const { return quint16(at(i) << 8 | at(i + 1)); }
};

// Calls f(tag, valueStart, valueLength) for each local set entry that lies
// wholly inside both the set and the buffer.
template <typename F>
void forEachLocalItem(const Bytes& b, qint64 start, qint64 length, F&& f)
{
    // Entries are a 2-byte tag, a 2-byte big-endian length and the value. A set longer than the
    // buffer is cut at the buffer end, and an entry that would overrun the end stops the walk.
    // Example: bytes 32 02 00 04 00 00 04 38 give tag 0x3202 with a 4-byte value at start + 4.
    if (start < 0 || length <= 0 || start >= b.size)
        return;
    const qint64 end = (length > b.size - start) ? b.size : start + length;
    qint64 p = start;
    while (end - p >= 4) {
        const quint16 tag = b.u16(p);
        const qint64 len = b.u16(p + 2);
        const qint64 valueStart = p + 4;
        if (len > end - valueStart)
            return;
        f(tag, valueStart, len);
        p = valueStart + len;
    }
}

// A field of 0 counts as unset; zero and negative values, such as readTagInteger's -1, are
// ignored.
void keepSmallestPositive(qint64& field, qint64 value)
{
    if (value > 0 && (field == 0 || field > value))
        field = value;
}

// The texts of the last header a thread read: a volume's files mostly share
// their rate, bit depth and picture size, so each text is made once for a
// run of equal values rather than once a file. QThreadStorage, not
// thread_local: see CONTRIBUTING.md.
struct LastTexts
{
    bool hasRate = false;
    double rate = 0;
    QString rateText;
    bool hasBits = false;
    unsigned bits = 0;
    QString bitsText;
    qint32 width = -1;
    qint32 height = -1;
    QString resolution;
};

// Each thread gets its own LastTexts, default-built on first use.
LastTexts& lastTexts()
{
    static QThreadStorage<LastTexts> texts;
    return texts.localData();
}

QString computeFrameRateText(double x);

// Reuses the last text when x is exactly the last rate.
QString frameRateText(double x)
{
    LastTexts& last = lastTexts();
    if (!last.hasRate || last.rate != x) {
        last.rate = x;
        last.rateText = computeFrameRateText(x);
        last.hasRate = true;
    }
    return last.rateText;
}

QString sharedBitDepthText(unsigned bits)
{
    LastTexts& last = lastTexts();
    if (!last.hasBits || last.bits != bits) {
        last.bits = bits;
        last.bitsText = bitDepthText(bits);
        last.hasBits = true;
    }
    return last.bitsText;
}

QString resolutionText(qint32 width, qint32 height)
{
    LastTexts& last = lastTexts();
    if (last.width != width || last.height != height) {
        last.width = width;
        last.height = height;
        last.resolution = QStringLiteral("%1x%2").arg(width).arg(height);
    }
    return last.resolution;
}

// Rates within 0.01 of n/1001 get a fixed three-decimal text, whole rates below 1000 lose their
// decimals and others get six significant digits. Examples: 30000/1001 gives "29.97", 25.0 gives
// "25", 12.5 gives "12.5".
QString computeFrameRateText(double x)
{
    static constexpr struct
    {
        double numerator;
        const char* text;
    } ntscRates[] = {
        {24000, "23.976"}, {30000, "29.97"}, {48000, "47.952"}, {60000, "59.94"}, {120000, "119.88"},
    };
    for (const auto& r : ntscRates) {
        if (std::fabs(x - r.numerator / 1001.0) < 0.01)
            return QLatin1String(r.text);
    }
    if (x < 1000 && std::fabs(x - std::round(x)) < 0.01)
        return QString::number(qint64(std::round(x)));
    return QString::number(x, 'g', 6);
}

// Accepts the label as stored or with its two 8-byte halves exchanged.
bool isPrecomputeLabel(const Bytes& b, qint64 start)
{
    static constexpr uchar label[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                        0x0D, 0x01, 0x01, 0x02, 0x01, 0x01, 0x08, 0x00};
    bool straight = true;
    bool swapped = true;
    for (int i = 0; i < 16; ++i) {
        const uchar v = b.at(start + i);
        straight = straight && v == label[i];
        swapped = swapped && v == label[(i + 8) % 16];
    }
    return straight || swapped;
}

// Guesses a width for a few heights when the descriptor gives none; 0 means no guess.
int widthForHeight(int height)
{
    static constexpr struct
    {
        int height;
        int width;
    } table[] = {{2160, 3840}, {1080, 1920}, {720, 1280}, {576, 720}, {486, 720}, {480, 720}};
    for (const auto& row : table) {
        if (row.height == height)
            return row.width;
    }
    return 0;
}

void readDurationSet(const Bytes& b, qint64 start, qint64 length, MxfHeaderInfo& info, const QByteArray& buffer)
{
    // Several sets may carry a duration, so the smallest positive one wins; any set with a
    // non-zero drop-frame byte sets dropFrame.
    forEachLocalItem(b, start, length, [&](quint16 tag, qint64 v, qint64 len) {
        if (tag == 0x0202 && len >= 4)
            keepSmallestPositive(info.duration, readTagInteger(buffer, v, len));
        else if (tag == 0x1503 && len >= 1 && b.at(v) != 0)
            info.dropFrame = true;
    });
}

// Tests for a suffix such as "50i", to which no scan and standard text is added.
bool endsInDigitAndScanLetter(const QString& s)
{
    if (s.size() < 2)
        return false;
    const QChar last = s.at(s.size() - 1);
    return (last == QLatin1Char('i') || last == QLatin1Char('p')) && s.at(s.size() - 2).isDigit();
}

} // namespace

// The big-endian value of the last at most 8 value bytes, so longer values lose their leading
// bytes. Example: eight bytes 00 … 01 2C give 300. Under 4 bytes gives -1, which
// keepSmallestPositive ignores; an end past the qint64 range gives 0.
qint64 readTagInteger(const QByteArray& buffer, qint64 valueStart, qint64 length)
{
    if (length < 4)
        return -1;
    if (valueStart > std::numeric_limits<qint64>::max() - length)
        return 0;
    const Bytes b(buffer);
    const qint64 n = length < 8 ? length : 8;
    quint64 v = 0;
    for (qint64 i = valueStart + length - n; i < valueStart + length; ++i)
        v = v << 8 | b.at(i);
    return qint64(v);
}

// Tests the label bytes at positions 8 and 9, or 8, 12, 13 and 15; a label under 16 bytes is never
// a sound label.
bool isSoundEssenceLabel(const QByteArray& label)
{
    if (label.size() < 16)
        return false;
    const auto at = [&](int i) { return uchar(label.at(i)); };
    return (at(8) == 0x04 && at(9) == 0x02) || (at(8) == 0x0D && at(12) == 0x02 && at(13) == 0x06 && at(15) == 0x00);
}

// The audio tags are read only when info.isAudio is already set, which the caller does before
// handing in a sound descriptor set.
void readMxfDescriptor(const QByteArray& buffer, qint64 valueStart, qint64 valueLength, MxfHeaderInfo& info)
{
    const Bytes b(buffer);
    forEachLocalItem(b, valueStart, valueLength, [&](quint16 tag, qint64 v, qint64 len) {
        switch (tag) {
        case 0x3001: {
            if (len < 8)
                break;
            const quint32 num = b.u32(v);
            const quint32 den = b.u32(v + 4);
            if (den == 0)
                break;
            // Audio rates keep the truncated integer quotient, e.g. 48000/1 gives 48000.
            if (info.isAudio) {
                info.audioSampleRate = int(num / den);
                break;
            }
            const double x = double(num) / double(den);
            info.frameRate = frameRateText(x);
            // fpsRounded is set only for rates from 1 to below 1000, e.g. 30000/1001 gives 30.
            if (x >= 1 && x < 1000)
                info.fpsRounded = int(std::round(x));
            break;
        }
        case 0x3002:
            keepSmallestPositive(info.containerDuration, readTagInteger(buffer, v, len));
            break;
        case 0x3202:
            if (len >= 4)
                info.storedHeight = qint32(b.u32(v));
            break;
        case 0x3203:
            if (len >= 4)
                info.storedWidth = qint32(b.u32(v));
            break;
        case 0x320C:
            if (len >= 1)
                info.frameLayout = b.at(v);
            break;
        case 0x3301:
            if (len >= 4)
                info.bitDepth = sharedBitDepthText(b.u32(v));
            break;
        case 0x3D01:
            if (info.isAudio && len >= 4)
                info.bitDepth = sharedBitDepthText(b.u32(v));
            break;
        case 0x3D03: {
            if (!info.isAudio || len < 8)
                break;
            const quint32 den = b.u32(v + 4);
            if (den != 0)
                info.audioSampleRate = int(b.u32(v) / den);
            break;
        }
        case 0x3201:
            // The first label wins; a sound descriptor's label needs at least 16 bytes.
            if (len >= 8 && info.essenceLabel.isEmpty())
                info.essenceLabel = buffer.mid(v, len);
            break;
        case 0x3D06:
            if (info.isAudio && len >= 16 && info.essenceLabel.isEmpty())
                info.essenceLabel = buffer.mid(v, len);
            break;
        case 0x3D07:
            if (info.isAudio && len >= 4)
                info.channelCount = int(b.u32(v));
            break;
        default:
            break;
        }
    });
}

// The material package (isMaterial) always sets the UMID and name; a source package only fills
// them while they are empty.
void readMxfPackage(const QByteArray& buffer, qint64 valueStart, qint64 valueLength, MxfHeaderInfo& info,
                    bool isMaterial)
{
    const Bytes b(buffer);
    forEachLocalItem(b, valueStart, valueLength, [&](quint16 tag, qint64 v, qint64 len) {
        switch (tag) {
        case 0x4401:
            if (len >= 32 && (isMaterial || info.umid.isEmpty()))
                info.umid = umidToText(b.data + v);
            break;
        case 0x4402: {
            if (!isMaterial && !info.packageName.isEmpty())
                break;
            // The name is big-endian UTF-16 up to the first zero unit, cut at the end of the
            // buffer. Example: 00 41 00 42 00 00 gives "AB".
            qint64 units = len / 2;
            if (units > (b.size - v) / 2)
                units = (b.size - v) / 2;
            qint64 count = 0;
            while (count < units && b.u16(v + 2 * count) != 0)
                ++count;
            // An empty name leaves the earlier one and its source flag as they were.
            if (count == 0)
                break;
            QString name(count, Qt::Uninitialized);
            for (qint64 i = 0; i < count; ++i)
                name[i] = QChar(b.u16(v + 2 * i));
            info.packageName = name;
            info.nameSourceIsMaterial = isMaterial;
            break;
        }
        case 0x4408:
            if (isMaterial && len == 16)
                info.isPrecompute = isPrecomputeLabel(b, v);
            break;
        default:
            break;
        }
    });
}

MxfHeaderInfo parseMxfHeaderMetadata(const QByteArray& buffer)
{
    MxfHeaderInfo info;
    const Bytes b(buffer);
    const qint64 n = b.size;

    const qint64 match =
        buffer.indexOf(QByteArrayView(reinterpret_cast<const char*>(partitionPackPrefix), sizeof partitionPackPrefix));
    // c is always the position of a BER length, with the key 16 bytes before it; without a
    // partition pack the walk assumes a key at offset 0.
    qint64 c = match >= 0 ? match + 16 : 16;

    while (c < n) {
        const uchar first = b.data[c];
        qint64 length = 0;
        qint64 fieldSize = 1;
        // Short form below 0x80; long form 0x80 + N is followed by N length bytes. N of 0, over 8
        // or past the buffer, or a length with its top bit set, stops the walk. Example: 83 00 01
        // 00 gives length 256 and a 4-byte field.
        if (first < 0x80) {
            length = first;
        } else {
            const int count = first & 0x7F;
            if (count < 1 || count > 8 || count > n - c - 1)
                break;
            quint64 v = 0;
            for (int i = 1; i <= count; ++i)
                v = v << 8 | b.data[c + i];
            if (v >> 63)
                break;
            length = qint64(v);
            fieldSize = count + 1;
        }
        const qint64 valueStart = c + fieldSize;
        // A value running past the buffer ends the walk; a truncated header is what makes
        // parseMxfFile read more.
        if (length > n - valueStart)
            break;
        const qint64 valueEnd = valueStart + length;

        const uchar* key = b.data + c - 16;
        if (std::memcmp(key, metadataSetPrefix, sizeof metadataSetPrefix) == 0 && key[12] == 0x01) {
            switch (key[14]) {
            case 0x0F:
            case 0x11:
            case 0x14:
                if (length >= 4)
                    readDurationSet(b, valueStart, length, info, buffer);
                break;
            case 0x36:
                readMxfPackage(buffer, valueStart, length, info, true);
                break;
            case 0x37:
                readMxfPackage(buffer, valueStart, length, info, false);
                break;
            case 0x47:
            case 0x48:
            case 0x5E:
                info.isAudio = true;
                readMxfDescriptor(buffer, valueStart, length, info);
                break;
            case 0x28:
            case 0x29:
            case 0x51: // MPEG video descriptor: a CDCI descriptor with MPEG fields
                readMxfDescriptor(buffer, valueStart, length, info);
                break;
            default:
                break;
            }
        }

        // The next length field lies 16 bytes after this value, past the next key; the check keeps
        // that sum inside qint64.
        if (valueEnd > std::numeric_limits<qint64>::max() - 16)
            break;
        c = valueEnd + 16;
    }

    // A sound label also marks the file as audio when no sound descriptor set was seen.
    if (!info.isAudio && isSoundEssenceLabel(info.essenceLabel))
        info.isAudio = true;

    // For pictures the duration is the smaller positive of the track and container durations.
    if (!info.isAudio) {
        keepSmallestPositive(info.duration, info.containerDuration);
    } else {
        if (info.duration > 0 && info.containerDuration > 0 && info.audioSampleRate > 0) {
            // For audio the frame rate follows from the two durations. Example: 48000 × 250 /
            // 480000 gives 25. Without such a rate the audio duration is cleared.
            const double x = double(info.audioSampleRate) * double(info.duration) / double(info.containerDuration);
            if (x >= 1 && x < 1000)
                info.fpsRounded = int(std::round(x));
        }
        if (info.fpsRounded < 1)
            info.duration = 0;
    }

    // Separated-field descriptors give the height of one field (doubled with
    // saturation: a damaged height must not overflow); coded 1088 and 544
    // carry eight padding lines.
    if (info.frameLayout == 1) {
        constexpr int maxHeight = std::numeric_limits<int>::max();
        constexpr int minHeight = std::numeric_limits<int>::min();
        if (info.storedHeight > maxHeight / 2)
            info.storedHeight = maxHeight;
        else if (info.storedHeight < minHeight / 2)
            info.storedHeight = minHeight;
        else
            info.storedHeight *= 2;
    }
    if (info.storedHeight == 1088)
        info.storedHeight = 1080;
    else if (info.storedHeight == 544)
        info.storedHeight = 540;

    // Widths over 16384 are dropped, so a width guessed from the height can take their place.
    if (info.storedWidth > 16384)
        info.storedWidth = 0;
    // Usable means a picture with both height and width, stored or guessed, or audio with a sample
    // rate or a sound label.
    if (info.storedHeight >= 1) {
        if (info.storedWidth <= 0) {
            const int width = widthForHeight(info.storedHeight);
            if (width > 0)
                info.storedWidth = width;
        }
        if (info.storedWidth >= 1) {
            info.resolution = resolutionText(info.storedWidth, info.storedHeight);
            info.usable = true;
        }
    } else if (info.isAudio && (info.audioSampleRate > 0 || isSoundEssenceLabel(info.essenceLabel))) {
        info.usable = true;
    }

    if (info.usable) {
        if (!info.essenceLabel.isEmpty())
            info.codec = codecNameForEssenceLabel(info.essenceLabel, info.frameRate);
        // When the label has no name, or there is no label, a fixed text is used.
        if (info.codec.isEmpty())
            info.codec = info.isAudio ? QStringLiteral("PCM") : QStringLiteral("Avid Uncompressed");
    }

    // A DV codec name without a standard or scan suffix gains one. Example: "DV 25" with
    // frameLayout 1 and rate "25" becomes "DV 25 i(PAL)"; when neither rate nor height decides,
    // the name stays as it is.
    if (info.codec.startsWith(QLatin1String("DV ")) && !info.codec.contains(QLatin1String("PAL"))
        && !info.codec.contains(QLatin1String("NTSC")) && !endsInDigitAndScanLetter(info.codec)) {
        const QLatin1String scan =
            (info.frameLayout == 1 || info.frameLayout == 3) ? QLatin1String("i") : QLatin1String("p");
        const int h = info.storedHeight;
        QLatin1String standard;
        if (info.frameRate == QLatin1String("25") || h == 576 || h == 288)
            standard = QLatin1String("PAL");
        else if (info.frameRate == QLatin1String("29.97") || h == 480 || h == 486)
            standard = QLatin1String("NTSC");
        if (!standard.isEmpty())
            info.codec += QStringLiteral(" %1(%2)").arg(scan, standard);
    }

    return info;
}

MxfHeaderInfo parseMxfFile(const QString& path, qint64* bytesRead)
{
    QString error;
    // The deleter closes the file on every return; a failed open leaves a null pointer, caught
    // below as got < 0.
    const std::unique_ptr<ReadOnlyFile, void (*)(ReadOnlyFile*)> file(openReadOnlyFile(path, &error),
                                                                      closeReadOnlyFile);
    // One buffer per thread for all the files it parses: a fresh quarter
    // megabyte per file costs the allocator more than the parse, and giving
    // it back trims and regrows the thread's heap every time. QThreadStorage,
    // not thread_local: see CONTRIBUTING.md.
    static QThreadStorage<QByteArray> buffers;
    QByteArray& buffer = buffers.localData();
    qint64 got = -1;
    if (file) {
        // Reserving the maximum once lets the later resize to MaxReadBytes keep the same storage.
        if (buffer.capacity() < MaxReadBytes)
            buffer.reserve(MaxReadBytes);
        buffer.resize(FirstReadBytes);
        got = readFromFile(file.get(), buffer.data(), FirstReadBytes, &error);
    }
    // A descriptor opens on anything; what cannot be read was never open.
    if (got < 0) {
        qCWarning(lcMxf) << "cannot open" << path << error;
        if (bytesRead)
            *bytesRead = 0;
        return MxfHeaderInfo();
    }

    // Trims the buffer to the bytes actually read, so the parse never sees unread bytes.
    buffer.resize(got);
    MxfHeaderInfo info = parseMxfHeaderMetadata(buffer);
    // Reading more is needed when the descriptor is unusable or the UMID or a material package
    // name is still missing.
    const bool incomplete =
        !info.usable || info.umid.isEmpty() || info.packageName.isEmpty() || !info.nameSourceIsMaterial;
    // A first read shorter than asked for has met the end of the file.
    if (incomplete && got == FirstReadBytes) {
        buffer.resize(MaxReadBytes);
        // Errors of this read are ignored: a failed or short read keeps only what the first read
        // gave.
        const qint64 more = readFromFile(file.get(), buffer.data() + got, MaxReadBytes - got, nullptr);
        buffer.resize(got + qMax<qint64>(more, 0));
        // The first parse stands when nothing more was read.
        if (more > 0)
            info = parseMxfHeaderMetadata(buffer);
    }

    if (!info.usable)
        qCWarning(lcMxf) << "no usable MXF metadata in" << path << "(read" << buffer.size() << "bytes)";
    // Reports the bytes the final parse saw, 256 KiB or up to 512 KiB.
    if (bytesRead)
        *bytesRead = buffer.size();
    return info;
}
