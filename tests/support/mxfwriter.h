#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// Builds MXF header metadata byte by byte: KLV packets with BER lengths,
// local sets of 2-byte tags and lengths, and a whole OP-Atom-like file header
// (partition pack, primer, preface, material and source packages with their
// tracks, sequences, source clips and timecode, and one essence descriptor).
// The static helpers make single pieces; an instance appends packets.
class MxfWriter
{
public:
    // Set kinds (byte 14 of a metadata set key).
    enum SetKind : quint8 {
        SequenceSet = 0x0F,
        SourceClipSet = 0x11,
        TimecodeComponentSet = 0x14,
        ContentStorageSet = 0x18,
        EssenceContainerDataSet = 0x23,
        GenericPictureDescriptor = 0x27,
        CdciDescriptor = 0x28,
        RgbaDescriptor = 0x29,
        PrefaceSet = 0x2F,
        IdentificationSet = 0x30,
        MaterialPackageSet = 0x36,
        SourcePackageSet = 0x37,
        MpegVideoDescriptor = 0x51,
        TrackSet = 0x3B,
        GenericSoundDescriptor = 0x42,
        Aes3Descriptor = 0x47,
        WaveDescriptor = 0x48,
        SoundDescriptor5E = 0x5E,
    };

    // Everything a generated OP-Atom file header can say about one clip.
    struct Clip
    {
        QByteArray materialUmid = makeUmid(1); // 32 bytes; empty leaves the tag out
        QByteArray sourceUmid = makeUmid(2);
        QString materialName = QStringLiteral("Clip"); // null leaves the tag out
        QString sourceName;
        QByteArray materialKind; // tag 0x4408 (16 bytes), e.g. precomputeLabel(); empty leaves it out

        quint8 descriptor = CdciDescriptor; // 0 writes no descriptor
        QByteArray essenceLabel;            // picture coding (0x3201) or sound compression (0x3D06)
        std::optional<std::pair<quint32, quint32>> sampleRate = std::pair<quint32, quint32>(25, 1);
        std::optional<qint64> containerDuration;
        std::optional<qint32> storedWidth;
        std::optional<qint32> storedHeight;
        std::optional<quint8> frameLayout;
        std::optional<quint32> componentDepth;
        std::optional<std::pair<quint32, quint32>> audioSamplingRate;
        std::optional<quint32> channelCount;
        std::optional<quint32> quantizationBits;

        std::pair<quint32, quint32> editRate = {25, 1};
        qint64 trackDuration = 0; // sequence and source clip durations; 0 leaves them out
        bool timecode = true;
        bool dropFrame = false;
        quint16 timecodeBase = 25;

        bool sourcePackageFirst = false;
        int fillBeforeMaterial = 0; // bytes of KLV fill between the primer and the packages
    };

    // Convenience descriptions of common Avid media.
    static Clip videoClip(int width, int height, const QByteArray& label, quint32 rateNum, quint32 rateDen,
                          qint64 frames);
    static Clip audioClip(quint32 sampleRate, quint32 channels, quint32 bits, qint64 frames, quint32 fps = 25);

    // ---- pieces -----------------------------------------------------------
    static QByteArray makeUmid(quint32 seed);                       // SMPTE UMID label + seed-derived material number
    static QByteArray precomputeLabel();                            // 06 0E 2B 34 04 01 01 01 0D 01 01 02 01 01 08 00
    static QByteArray label(const char* hex);                       // hex text to bytes
    static QByteArray berLength(quint64 length, int byteCount = 0); // 0: short form when it fits, else 8 bytes
    static QByteArray metadataSetKey(quint8 kind);
    static QByteArray partitionPackKey();
    static QByteArray primerPackKey();
    static QByteArray fillKey();
    static QByteArray klv(const QByteArray& key, const QByteArray& value, int berBytes = 0);
    static QByteArray fill(int totalBytes); // one KLV fill packet of exactly totalBytes (at least 17)

    static QByteArray item(quint16 tag, const QByteArray& value);
    static QByteArray itemU8(quint16 tag, quint8 v);
    static QByteArray itemU16(quint16 tag, quint16 v);
    static QByteArray itemU32(quint16 tag, quint32 v);
    static QByteArray itemI64(quint16 tag, qint64 v);
    static QByteArray itemRational(quint16 tag, quint32 num, quint32 den);
    static QByteArray itemUtf16(quint16 tag, const QString& text);

    // ---- builder ----------------------------------------------------------
    MxfWriter& append(const QByteArray& bytes);
    MxfWriter& packet(const QByteArray& key, const QByteArray& value, int berBytes = 0);
    MxfWriter& set(quint8 kind, const QByteArray& items); // adds an instance UID first
    MxfWriter& partitionPack(qint64 headerByteCount = 0);
    MxfWriter& primer();
    const QByteArray& data() const { return bytes; }

    // A complete header partition for the clip, followed by the first 64
    // bytes of one essence element whose length reaches fileSize (at least 64).
    static QByteArray header(const Clip& clip, qint64 fileSize = 0);
    // Writes header(clip) to path and, when fileSize is larger, extends the
    // file sparsely to fileSize bytes.
    static bool writeFile(const QString& path, const Clip& clip, qint64 fileSize = 0);
    static bool writeBytes(const QString& path, const QByteArray& bytes, qint64 fileSize = 0);

private:
    QByteArray nextInstanceUid();

    QByteArray bytes;
    quint32 instanceCounter = 0;
};
