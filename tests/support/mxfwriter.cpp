/*
 * Assembles MXF bytes for tests from the bottom up. The static helpers make big-endian numbers,
 * BER lengths, keys, KLV packets and local-set items of 2-byte tag and 2-byte length. An instance
 * gathers packets in order and numbers each set's instance UID from its own counter. header()
 * combines these into a partition pack, primer, preface, identification, content storage,
 * packages, descriptor, trailing fill and the start of one essence element, and writeFile() puts
 * that on disk at a chosen size.
 */
#include "tests/support/mxfwriter.h"

#include <QFile>

#include <iterator>

namespace {

// Writes the low `bytes` bytes of v, most significant first; for example v 0x0103 with 2 bytes
// gives 01 03. Higher bytes of v are dropped.
void putBE(QByteArray& out, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray be(quint64 v, int bytes)
{
    QByteArray out;
    putBE(out, v, bytes);
    return out;
}

// Data definition labels of picture, sound and timecode tracks.
const char* const pictureDataDef = "060E2B34040101010103020201000000";
const char* const soundDataDef = "060E2B34040101010103020202000000";
const char* const timecodeDataDef = "060E2B34040101010103020101000000";
const char* const opAtomLabel = "060E2B34040101020D01020110030000";

} // namespace

MxfWriter::Clip MxfWriter::videoClip(int width, int height, const QByteArray& label, quint32 rateNum, quint32 rateDen,
                                     qint64 frames)
{
    Clip c;
    c.descriptor = CdciDescriptor;
    c.essenceLabel = label;
    c.sampleRate = std::pair<quint32, quint32>(rateNum, rateDen);
    c.editRate = {rateNum, rateDen};
    c.storedWidth = width;
    c.storedHeight = height;
    c.frameLayout = 0;
    c.componentDepth = 8;
    c.containerDuration = frames;
    c.trackDuration = frames;
    // Rounds the edit rate to the nearest whole frame count: 30000/1001 gives (30000 + 500) / 1001
    // = 30, and 25/1 gives 25. A zero denominator is treated as 1.
    c.timecodeBase = quint16((rateNum + rateDen / 2) / (rateDen ? rateDen : 1));
    return c;
}

MxfWriter::Clip MxfWriter::audioClip(quint32 sampleRate, quint32 channels, quint32 bits, qint64 frames, quint32 fps)
{
    Clip c;
    c.descriptor = WaveDescriptor;
    c.sampleRate = std::pair<quint32, quint32>(sampleRate, 1);
    c.audioSamplingRate = std::pair<quint32, quint32>(sampleRate, 1);
    c.channelCount = channels;
    c.quantizationBits = bits;
    c.editRate = {fps, 1};
    c.trackDuration = frames;
    // The container counts audio samples, not frames: 250 frames at 48000 Hz and 25 fps give 250 *
    // 48000 / 25 = 480000. An fps of 0 is treated as 1.
    c.containerDuration = frames * sampleRate / (fps ? fps : 1);
    c.timecodeBase = quint16(fps);
    return c;
}

// A 16-byte fixed label followed by 16 bytes from a xorshift generator started from the seed, 32
// bytes in all; the same seed always gives the same UMID.
QByteArray MxfWriter::makeUmid(quint32 seed)
{
    QByteArray u = label("060A2B340101010501010D4313000000");
    quint32 x = seed * 2654435761u + 0x9E3779B9u;
    for (int i = 0; i < 16; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        u.append(char(x & 0xFF));
    }
    return u;
}

QByteArray MxfWriter::precomputeLabel()
{
    return label("060E2B34040101010D01010201010800");
}

QByteArray MxfWriter::label(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// With byteCount 0, lengths under 0x80 take one byte (length 5 gives 05); anything longer, or any
// explicit byteCount, uses long form: a byte 0x80 | n, then n big-endian bytes. Length 200 with
// byteCount 0 gives 88 and eight bytes.
QByteArray MxfWriter::berLength(quint64 length, int byteCount)
{
    QByteArray out;
    if (byteCount == 0) {
        if (length < 0x80) {
            out.append(char(length));
            return out;
        }
        byteCount = 8;
    }
    out.append(char(0x80 | byteCount));
    putBE(out, length, byteCount);
    return out;
}

QByteArray MxfWriter::metadataSetKey(quint8 kind)
{
    QByteArray k = label("060E2B34025301010D01010101010000");
    // The set kind goes in byte 14, which is the only byte that differs between the metadata set
    // keys made here.
    k[14] = char(kind);
    return k;
}

QByteArray MxfWriter::partitionPackKey()
{
    return label("060E2B34020501010D01020101020400"); // closed complete header partition
}

QByteArray MxfWriter::primerPackKey()
{
    return label("060E2B34020501010D01020101050100");
}

QByteArray MxfWriter::fillKey()
{
    return label("060E2B34010101020301021001000000");
}

QByteArray MxfWriter::klv(const QByteArray& key, const QByteArray& value, int berBytes)
{
    return key + berLength(quint64(value.size()), berBytes) + value;
}

// Makes a fill packet of exactly totalBytes when totalBytes is at least 17.
QByteArray MxfWriter::fill(int totalBytes)
{
    // The long form takes 16 key bytes and 9 length bytes, so fill(64) gets a 39-byte value. Below
    // 25 bytes the short one-byte length is used instead: fill(20) gets 16 + 1 + 3 bytes.
    const int valueBytes = totalBytes - 16 - 9;
    if (valueBytes >= 0)
        return klv(fillKey(), QByteArray(valueBytes, '\0'), 8);
    return klv(fillKey(), QByteArray(qMax(0, totalBytes - 17), '\0'), 0);
}

QByteArray MxfWriter::item(quint16 tag, const QByteArray& value)
{
    // A local-set item: 2-byte tag, 2-byte value length, then the value, all big-endian.
    return be(tag, 2) + be(quint64(value.size()), 2) + value;
}

QByteArray MxfWriter::itemU8(quint16 tag, quint8 v)
{
    return item(tag, be(v, 1));
}
QByteArray MxfWriter::itemU16(quint16 tag, quint16 v)
{
    return item(tag, be(v, 2));
}
QByteArray MxfWriter::itemU32(quint16 tag, quint32 v)
{
    return item(tag, be(v, 4));
}
QByteArray MxfWriter::itemI64(quint16 tag, qint64 v)
{
    return item(tag, be(quint64(v), 8));
}

QByteArray MxfWriter::itemRational(quint16 tag, quint32 num, quint32 den)
{
    return item(tag, be(num, 4) + be(den, 4));
}

// Each UTF-16 code unit is written big-endian, with no byte-order mark and no terminator; "AB"
// gives 00 41 00 42.
QByteArray MxfWriter::itemUtf16(quint16 tag, const QString& text)
{
    QByteArray v;
    for (QChar ch : text)
        putBE(v, ch.unicode(), 2);
    return item(tag, v);
}

MxfWriter& MxfWriter::append(const QByteArray& b)
{
    bytes.append(b);
    return *this;
}

MxfWriter& MxfWriter::packet(const QByteArray& key, const QByteArray& value, int berBytes)
{
    bytes.append(klv(key, value, berBytes));
    return *this;
}

// The first 12 bytes are fixed and the last 4 are the counter, increased first, so the first UID
// an instance makes ends in counter + 1. Two writers share a UID sequence only when their counters
// are set to overlap.
QByteArray MxfWriter::nextInstanceUid()
{
    ++instanceCounter;
    return label("A0B1C2D3E4F5061728394A5B6C7D0000").left(12) + be(instanceCounter, 4);
}

MxfWriter& MxfWriter::set(quint8 kind, const QByteArray& items)
{
    // Every set gets a fresh instance UID under tag 0x3C0A ahead of its own items, and a 4-byte
    // long-form BER length.
    return packet(metadataSetKey(kind), item(0x3C0A, nextInstanceUid()) + items, 4);
}

// The partition offsets are all 0 because the file has only this one partition; the caller passes
// the header byte count, which it can only know once the body has been built.
MxfWriter& MxfWriter::partitionPack(qint64 headerByteCount)
{
    QByteArray v;
    putBE(v, 1, 2); // major version
    putBE(v, 3, 2); // minor version
    putBE(v, 1, 4); // KAG size
    putBE(v, 0, 8); // this partition
    putBE(v, 0, 8); // previous partition
    putBE(v, 0, 8); // footer partition
    putBE(v, quint64(headerByteCount), 8);
    putBE(v, 0, 8); // index byte count
    putBE(v, 0, 4); // index SID
    putBE(v, 0, 8); // body offset
    putBE(v, 1, 4); // body SID
    v.append(label(opAtomLabel));
    putBE(v, 1, 4); // essence containers: one
    putBE(v, 16, 4);
    v.append(label("060E2B34040101020D01030102110100")); // VC-3 frame wrapped (generic)
    return packet(partitionPackKey(), v, 4);
}

MxfWriter& MxfWriter::primer()
{
    // Only a few entries: readers of Avid media assume the static tags.
    static const struct
    {
        quint16 tag;
        const char* ul;
    } entries[] = {
        {0x3C0A, "060E2B34010101010101150200000000"}, {0x4401, "060E2B34010101010101151000000000"},
        {0x4402, "060E2B34010101010101030302010000"}, {0x0202, "060E2B34010101020702010103000000"},
        {0x3001, "060E2B34010101010406010100000000"},
    };
    QByteArray v;
    // Batch header: entry count, then an entry size of 18 (a 2-byte tag and a 16-byte UL).
    putBE(v, std::size(entries), 4);
    putBE(v, 18, 4);
    for (const auto& e : entries) {
        putBE(v, e.tag, 2);
        v.append(label(e.ul));
    }
    return packet(primerPackKey(), v, 4);
}

// Builds the body in separate writers, then measures primer plus body to fill in the partition
// pack before writing anything to the output.
QByteArray MxfWriter::header(const Clip& clip, qint64 fileSize)
{
    // Only these four descriptor kinds make the essence tracks sound; any other kind, including 0,
    // gets the picture data definition.
    const bool sound = clip.descriptor == Aes3Descriptor || clip.descriptor == WaveDescriptor
        || clip.descriptor == SoundDescriptor5E || clip.descriptor == GenericSoundDescriptor;
    const QByteArray dataDef = label(sound ? soundDataDef : pictureDataDef);

    MxfWriter body;
    // The body's UIDs start after 0x100 and the descriptor's after 0x80, so the descriptor, built
    // in its own writer, never shares a UID with a body set.
    body.instanceCounter = 0x100;

    // Builds one package with an essence track and a timecode track.
    const auto package = [&](quint8 kind, const QByteArray& umid, const QString& name, bool material,
                             const QByteArray& clipSourceUmid) {
        MxfWriter sets;
        // The package writes through its own writer but continues the body's counter, and hands it
        // back below, so the sets of both packages and the body get different UIDs.
        sets.instanceCounter = body.instanceCounter;
        QByteArray tracks;
        // Essence track: sequence holding one source clip.
        {
            QByteArray clipItems = item(0x0201, dataDef) + itemI64(0x1201, 0)
                + item(0x1101, clipSourceUmid.isEmpty() ? QByteArray(32, '\0') : clipSourceUmid) + itemU32(0x1102, 1);
            if (clip.trackDuration > 0)
                clipItems += itemI64(0x0202, clip.trackDuration);
            sets.set(SourceClipSet, clipItems);
            QByteArray seqItems = item(0x0201, dataDef);
            if (clip.trackDuration > 0)
                seqItems += itemI64(0x0202, clip.trackDuration);
            sets.set(SequenceSet, seqItems);
            sets.set(TrackSet,
                     itemU32(0x4801, 1) + itemRational(0x4B01, clip.editRate.first, clip.editRate.second)
                         + itemI64(0x4B02, 0));
            // The counter now equals the last four bytes of the essence track set's UID.
            tracks += be(sets.instanceCounter, 4);
        }
        if (clip.timecode) {
            QByteArray tc = item(0x0201, label(timecodeDataDef)) + itemU16(0x1502, clip.timecodeBase)
                + itemU8(0x1503, clip.dropFrame ? 1 : 0) + itemI64(0x1501, 0);
            if (clip.trackDuration > 0)
                tc += itemI64(0x0202, clip.trackDuration);
            sets.set(TimecodeComponentSet, tc);
            sets.set(TrackSet, itemU32(0x4801, 2) + itemRational(0x4B01, clip.editRate.first, clip.editRate.second));
        }
        QByteArray items;
        if (!umid.isEmpty())
            items += item(0x4401, umid);
        if (!name.isNull())
            items += itemUtf16(0x4402, name);
        items += item(0x4403, be(2, 4) + be(16, 4) + tracks + tracks);
        if (material && !clip.materialKind.isEmpty())
            items += item(0x4408, clip.materialKind);
        sets.set(kind, items);
        body.instanceCounter = sets.instanceCounter;
        return sets.bytes;
    };

    QByteArray descriptor;
    // Built before the packages but placed by the branch below, after the source package in both
    // orders.
    if (clip.descriptor != 0) {
        QByteArray d;
        if (clip.sampleRate)
            d += itemRational(0x3001, clip.sampleRate->first, clip.sampleRate->second);
        if (clip.containerDuration)
            d += itemI64(0x3002, *clip.containerDuration);
        if (sound) {
            if (clip.audioSamplingRate)
                d += itemRational(0x3D03, clip.audioSamplingRate->first, clip.audioSamplingRate->second);
            if (clip.channelCount)
                d += itemU32(0x3D07, *clip.channelCount);
            if (clip.quantizationBits)
                d += itemU32(0x3D01, *clip.quantizationBits);
            if (!clip.essenceLabel.isEmpty())
                d += item(0x3D06, clip.essenceLabel);
        } else {
            if (clip.frameLayout)
                d += itemU8(0x320C, *clip.frameLayout);
            if (clip.storedWidth)
                d += itemU32(0x3203, quint32(*clip.storedWidth));
            if (clip.storedHeight)
                d += itemU32(0x3202, quint32(*clip.storedHeight));
            if (clip.componentDepth)
                d += itemU32(0x3301, *clip.componentDepth);
            if (!clip.essenceLabel.isEmpty())
                d += item(0x3201, clip.essenceLabel);
        }
        MxfWriter ds;
        ds.instanceCounter = 0x80;
        ds.set(clip.descriptor, d);
        descriptor = ds.bytes;
    }

    body.set(PrefaceSet, itemU16(0x3B07, 0x0103) + item(0x3B09, label(opAtomLabel)));
    body.set(IdentificationSet,
             itemUtf16(0x3C01, QStringLiteral("ClipHarbour tests")) + itemUtf16(0x3C02, QStringLiteral("MxfWriter")));
    body.set(ContentStorageSet, item(0x1901, be(2, 4) + be(16, 4) + QByteArray(32, '\x11')));
    body.set(EssenceContainerDataSet,
             item(0x2701, clip.sourceUmid.isEmpty() ? QByteArray(32, '\0') : clip.sourceUmid) + itemU32(0x3F07, 1));
    // Extra fill lets tests move the packages to other offsets without changing their content.
    if (clip.fillBeforeMaterial > 0)
        body.append(fill(clip.fillBeforeMaterial));
    const QByteArray material =
        package(MaterialPackageSet, clip.materialUmid, clip.materialName, true, clip.sourceUmid);
    const QByteArray source = package(SourcePackageSet, clip.sourceUmid, clip.sourceName, false, QByteArray());
    // Lets tests check that readers do not rely on the material package coming first.
    if (clip.sourcePackageFirst)
        body.append(source + descriptor + material);
    else
        body.append(material + source + descriptor);
    body.append(fill(64));

    MxfWriter primerOnly;
    primerOnly.primer();
    // The count covers the primer and everything after it in the header, but not the partition
    // pack itself.
    const qint64 headerBytes = primerOnly.bytes.size() + body.bytes.size();

    MxfWriter out;
    out.partitionPack(headerBytes).append(primerOnly.bytes).append(body.bytes);
    // One clip-wrapped essence element that runs to the end of the file, as in
    // real OP-Atom media; only its first bytes are written.
    const QByteArray essenceKey = label("060E2B34010201010D01030115010500");
    // The essence value starts after its 16-byte key and 9-byte length.
    const qint64 essenceStart = out.bytes.size() + 16 + 9;
    // The length is chosen so the element ends exactly at fileSize: with a 1000-byte header and
    // fileSize 10000 it is 10000 - 1025 = 8975. A fileSize of 0, or one too small, gives 64, which
    // covers the 64 bytes actually written.
    const qint64 essenceBytes = qMax<qint64>(64, fileSize - essenceStart);
    out.append(essenceKey + berLength(quint64(essenceBytes), 8) + QByteArray(64, '\x5A'));
    return out.bytes;
}

bool MxfWriter::writeFile(const QString& path, const Clip& clip, qint64 fileSize)
{
    return writeBytes(path, header(clip, fileSize), fileSize);
}

// Returns false when the file cannot be opened, the bytes are not all written, or the resize
// fails.
bool MxfWriter::writeBytes(const QString& path, const QByteArray& b, qint64 fileSize)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (f.write(b) != b.size())
        return false;
    // Resizing past the written bytes pads the file out to fileSize; a fileSize no larger than the
    // bytes leaves the file as written.
    if (fileSize > b.size() && !f.resize(fileSize))
        return false;
    return true;
}
