/*
 * Tests the MXF header parser and its helpers, mostly with headers built in memory by MxfWriter.
 * Most slots start from a valid clip, change one field of MxfWriter::Clip or splice extra sets or
 * packets into the built header, then run parseMxfHeaderMetadata and check fields of
 * MxfHeaderInfo. Data-driven slots pair a _data function that adds rows with a body that fetches
 * each column. Helpers such as codecNameForEssenceLabel, bitDepthText, isSoundEssenceLabel,
 * readTagInteger and the set readers are also called directly. The last slots write temporary
 * files to check how many bytes parseMxfFile reads and which warnings it logs.
 */
#include <QtConcurrent>
#include <QtTest>

#include "readers/essencelabels.h"
#include "readers/mxfheader.h"
#include "readers/umid.h"
#include "tests/support/mxfwriter.h"

#include <optional>

using Clip = MxfWriter::Clip;

namespace {

// The DNxHD label most tests use; codecNames shows it named Avid DNx HQ, with a DNxHD number that
// depends on the frame rate text.
const QByteArray dnxhdHq = MxfWriter::label("060E2B34040101010D01030102060201");
// The DV label that dvSuffix shows named "DV 25 420", followed by a scan and standard suffix.
const QByteArray dv25 = MxfWriter::label("060E2B34040101010401020202010200");

// Builds a whole header for the clip and parses it, so each test only states how its clip differs.
MxfHeaderInfo parse(const Clip& clip)
{
    return parseMxfHeaderMetadata(MxfWriter::header(clip));
}

Clip hdClip()
{
    // 1920x1080 at 25/1 with 100 frames; with dnxhdHq this parses as "Avid DNx HQ (DNxHD 185)",
    // the name several tests expect.
    return MxfWriter::videoClip(1920, 1080, dnxhdHq, 25, 1, 100);
}

// A header with one packet inserted (or appended) at a given offset.
QByteArray spliced(const QByteArray& header, qint64 at, const QByteArray& insert)
{
    QByteArray b = header;
    b.insert(at, insert);
    return b;
}

// Offset of the key of the first metadata set of the kind.
qint64 setOffset(const QByteArray& header, quint8 kind)
{
    // Gives -1 when the key is absent; callers use the result as an insert or mid position.
    return header.indexOf(MxfWriter::metadataSetKey(kind));
}

} // namespace

class TestMxfHeader : public QObject
{
    Q_OBJECT

private slots:
    // Test mode points Qt's writable standard locations at test directories; it is set before any
    // other slot runs.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void parallelParses()
    {
        // Runs first so that the label table is built by whichever pool
        // thread gets there first.
        QList<QByteArray> headers;
        for (int i = 0; i < 64; ++i) {
            // Even i gives a 29.97 fps DNxHD clip of 10+i frames and odd i a 48 kHz PCM clip of
            // 50+i; each gets its own UMID from seed 1000+i, so every result can be matched with
            // its input.
            Clip c = i % 2 ? MxfWriter::audioClip(48000, 1, 24, 50 + i)
                           : MxfWriter::videoClip(1920, 1080, dnxhdHq, 30000, 1001, 10 + i);
            c.materialUmid = MxfWriter::makeUmid(quint32(1000 + i));
            headers.append(MxfWriter::header(c));
        }
        // blockingMapped keeps input order, so result i belongs to header i even though the parses
        // run on pool threads.
        const QList<MxfHeaderInfo> results = QtConcurrent::blockingMapped(headers, &parseMxfHeaderMetadata);
        QCOMPARE(results.size(), headers.size());
        for (int i = 0; i < results.size(); ++i) {
            QCOMPARE(results.at(i).umid, umidToText(MxfWriter::makeUmid(quint32(1000 + i))));
            QCOMPARE(results.at(i).codec, i % 2 ? QStringLiteral("PCM") : QStringLiteral("Avid DNx HQ (DNxHD 220)"));
            QCOMPARE(results.at(i).duration, qint64(i % 2 ? 50 + i : 10 + i));
        }
    }

    // ---- codec names -------------------------------------------------------

    void codecNames_data()
    {
        // Each row holds an essence label in hex, the frame rate text the parser would have
        // stored, and the expected name. The rate is matched as text: HQ gives DNxHD 220 at
        // "29.97" or "30", 185 at "25" and 175 otherwise, which covers an empty rate and "29.970".
        // A recognised family with an unrecognised label gives "Family (unknown variant: HEX)", a
        // label with no family gives "Unknown (HEX)", and an empty label gives an empty name.
        QTest::addColumn<QString>("labelHex");
        QTest::addColumn<QString>("frameRate");
        QTest::addColumn<QString>("expected");

        QTest::newRow("DNxHD HQ 29.97") << "060E2B34040101010D01030102060201"
                                        << "29.97"
                                        << "Avid DNx HQ (DNxHD 220)";
        QTest::newRow("DNxHD HQ 30") << "060E2B34040101010D01030102060201"
                                     << "30"
                                     << "Avid DNx HQ (DNxHD 220)";
        QTest::newRow("DNxHD HQ 25") << "060E2B34040101010D01030102060201"
                                     << "25"
                                     << "Avid DNx HQ (DNxHD 185)";
        QTest::newRow("DNxHD HQ 50") << "060E2B34040101010D01030102060201"
                                     << "50"
                                     << "Avid DNx HQ (DNxHD 175)";
        QTest::newRow("DNxHD HQ 59.94") << "060E2B34040101010D01030102060201"
                                        << "59.94"
                                        << "Avid DNx HQ (DNxHD 175)";
        QTest::newRow("DNxHD HQ 23.976") << "060E2B34040101010D01030102060201"
                                         << "23.976"
                                         << "Avid DNx HQ (DNxHD 175)";
        QTest::newRow("DNxHD HQ no rate") << "060E2B34040101010D01030102060201"
                                          << ""
                                          << "Avid DNx HQ (DNxHD 175)";
        QTest::newRow("DNxHD HQ 29.970 is not 29.97") << "060E2B34040101010D01030102060201"
                                                      << "29.970"
                                                      << "Avid DNx HQ (DNxHD 175)";
        QTest::newRow("DNxHD LB 29.97") << "060E2B34040101010D01030102060301"
                                        << "29.97"
                                        << "Avid DNx LB (DNxHD 45)";
        QTest::newRow("DNxHD LB 50") << "060E2B34040101010D01030102060301"
                                     << "50"
                                     << "Avid DNx LB (DNxHD 90)";
        // Labels of the other form in these rows map to the same Avid names as the DNxHD labels.
        QTest::newRow("DNxHD SQ 25 (VC-3 label)") << "060E2B340401010A0401020271030000"
                                                  << "25"
                                                  << "Avid DNx SQ (DNxHD 120)";
        QTest::newRow("DNxHD SQ other") << "060E2B340401010A0401020271080000"
                                        << "24"
                                        << "Avid DNx SQ (DNxHD 115)";
        QTest::newRow("DNxHD HQX 25") << "060E2B34040101010D01030102060202"
                                      << "25"
                                      << "Avid DNx HQX (DNxHD 185X)";
        QTest::newRow("DNxHD HQX 29.97") << "060E2B340401010A0401020271070000"
                                         << "29.97"
                                         << "Avid DNx HQX (DNxHD 220X)";
        QTest::newRow("720p SQ 29.97") << "060E2B340401010A0401020271120000"
                                       << "29.97"
                                       << "Avid DNx SQ (DNxHD 75)";
        // The 720p SQ label has a DNxHD number only at "29.97"; at other rates the name stops at
        // the quality.
        QTest::newRow("720p SQ 59.94") << "060E2B340401010A0401020271120000"
                                       << "59.94"
                                       << "Avid DNx SQ";
        QTest::newRow("720p SQ 50") << "060E2B340401010A0401020271120000"
                                    << "50"
                                    << "Avid DNx SQ";
        QTest::newRow("720p HQ 25") << "060E2B340401010A0401020271110000"
                                    << "25"
                                    << "Avid DNx HQ (DNxHD 90)";
        QTest::newRow("720p HQX 29.97") << "060E2B340401010A0401020271100000"
                                        << "29.97"
                                        << "Avid DNx HQX (DNxHD 110x)";
        QTest::newRow("720p HQX other") << "060E2B340401010A0401020271100000"
                                        << "23.976"
                                        << "Avid DNx HQX (DNxHD 90x)";
        QTest::newRow("DNxHR LB 29.97") << "060E2B34040101010D01030102110101"
                                        << "29.97"
                                        << "Avid DNx LB";
        QTest::newRow("DNxHR HQ 25") << "060E2B34040101010D01030102110301"
                                     << "25"
                                     << "Avid DNx HQ";
        QTest::newRow("DNxHR 444 50") << "060E2B34040101010D01030102110501"
                                      << "50"
                                      << "Avid DNx 444";
        QTest::newRow("DNxHR HQX (VC-3 label)") << "060E2B340401010D0401020271250000"
                                                << "29.97"
                                                << "Avid DNx HQX";
        // For this label the name gets no DNxHD number even though a rate is given.
        QTest::newRow("Avid DNx 444 not refined") << "060E2B340401010D0401020271160000"
                                                  << "25"
                                                  << "Avid DNx 444";
        QTest::newRow("D-10 50 625") << "060E2B34040101010401020201020101"
                                     << "25"
                                     << "Sony IMX 50";
        QTest::newRow("D-10 50 525") << "060E2B34040101010401020201020102"
                                     << "29.97"
                                     << "Sony IMX 50";
        QTest::newRow("D-10 40 625") << "060E2B34040101010401020201020103"
                                     << "25"
                                     << "Sony IMX 40";
        QTest::newRow("D-10 40 525") << "060E2B34040101010401020201020104"
                                     << "29.97"
                                     << "Sony IMX 40";
        QTest::newRow("D-10 30 625") << "060E2B34040101010401020201020105"
                                     << "25"
                                     << "Sony IMX 30";
        QTest::newRow("D-10 30 525") << "060E2B34040101010401020201020106"
                                     << "29.97"
                                     << "Sony IMX 30";
        QTest::newRow("Avid 1:1 10-bit") << "060E2B34040101010D01030102050201"
                                         << "25"
                                         << "Avid 1:1 10-bit";
        QTest::newRow("Avid 20:1") << "060E2B34040101010E04020102040100"
                                   << "25"
                                   << "Avid 20:1";
        QTest::newRow("XDCAM HD 50") << "060E2B34040101030401020201040300"
                                     << "25"
                                     << "XDCAM HD 50";
        QTest::newRow("AVC Intra") << "060E2B340401010A0401020201323101"
                                   << "25"
                                   << "AVC Intra";
        QTest::newRow("DV 1080 50i") << "060E2B34040101010401020202020600"
                                     << "25"
                                     << "DV 1080 50i";
        QTest::newRow("ProRes 4444 XQ") << "060E2B340401010D0401020203060600"
                                        << "25"
                                        << "Apple ProRes 4444 XQ";
        // An 8-byte label is matched as a whole label too, not only 16-byte ones.
        QTest::newRow("8-byte title label") << "4B464141000D4D4F"
                                            << "25"
                                            << "Avid Title (Uncompressed)";
        QTest::newRow("PCM label") << "060E2B34040101010D01030102060100"
                                   << ""
                                   << "PCM";
        QTest::newRow("MP3") << "060E2B340401010D0402020204020300"
                             << ""
                             << "MP3";
        QTest::newRow("HEVC 4:4:4 12 intra") << "060E2B340401010D0401020201463001"
                                             << "25"
                                             << "H.265/HEVC Main 4:4:4 12 Intra Profile";
        QTest::newRow("AES3") << "060E2B340401010A0402020101000000"
                              << ""
                              << "AES3";
        // fromHex reads lower-case digits as well, so this row gives the same kind of bytes as
        // upper-case text and still matches a single label.
        QTest::newRow("lower-case in data, still one label") << "060e2b34040101010e04020102110400"
                                                             << "25"
                                                             << "Apple ProRes HQ";

        QTest::newRow("unknown DV variant") << "060E2B34040101010401020202990000"
                                            << "25"
                                            << "DV (unknown variant: 060E2B34040101010401020202990000)";
        QTest::newRow("unknown MPEG variant") << "060E2B34040101010401020201990000"
                                              << "25"
                                              << "MPEG (unknown variant: 060E2B34040101010401020201990000)";
        QTest::newRow("unknown picture coding") << "060E2B34040101010401020203990000"
                                                << "25"
                                                << "Picture Coding (unknown variant: 060E2B34040101010401020203990000)";
        QTest::newRow("unknown VC-3 (ffmpeg DNxHR)") << "060E2B340401010A0401020271280000"
                                                     << "25"
                                                     << "VC-3 (unknown variant: 060E2B340401010A0401020271280000)";
        QTest::newRow("unknown picture family byte") << "060E2B34040101010401020205010000"
                                                     << "25"
                                                     << "Unknown (060E2B34040101010401020205010000)";
        QTest::newRow("unknown audio") << "060E2B34040101010402020299000000"
                                       << ""
                                       << "Audio (unknown variant: 060E2B34040101010402020299000000)";
        QTest::newRow("unknown Avid 0E04") << "060E2B34040101010E04990000000000"
                                           << ""
                                           << "Avid (unknown variant: 060E2B34040101010E04990000000000)";
        QTest::newRow("unknown Avid 0D") << "060E2B34040101010D99000000000000"
                                         << ""
                                         << "Avid (unknown variant: 060E2B34040101010D99000000000000)";
        QTest::newRow("byte 8 0C") << "060E2B34040101010C01020202010200"
                                   << ""
                                   << "Unknown (060E2B34040101010C01020202010200)";
        QTest::newRow("0E without 04") << "060E2B34040101010E05000000000000"
                                       << ""
                                       << "Unknown (060E2B34040101010E05000000000000)";
        // Twelve bytes are too few for the family to be read, so the name is Unknown.
        QTest::newRow("12 bytes have no family") << "060E2B340401010104010202"
                                                 << ""
                                                 << "Unknown (060E2B340401010104010202)";
        // One byte more than a known 16-byte label breaks the match, and only the family is
        // recognised.
        QTest::newRow("known label plus a byte") << "060E2B34040101010D0103010206020100"
                                                 << "29.97"
                                                 << "Avid (unknown variant: 060E2B34040101010D0103010206020100)";
        QTest::newRow("empty") << ""
                               << "25"
                               << "";
    }

    // fromHex turns the row text into raw label bytes; the rate goes in as the same text the
    // parser keeps in frameRate.
    void codecNames()
    {
        QFETCH(QString, labelHex);
        QFETCH(QString, frameRate);
        QFETCH(QString, expected);
        QCOMPARE(codecNameForEssenceLabel(QByteArray::fromHex(labelHex.toLatin1()), frameRate), expected);
    }

    void unknownLabelIsLogged()
    {
        // Turns on debug output for the clipharbour.mxf category, so the messages below are
        // emitted and must match exactly. A label in a recognised family names the family; the
        // two-byte label gets an empty family.
        QLoggingCategory::setFilterRules(QStringLiteral("clipharbour.mxf.debug=true"));
        QTest::ignoreMessage(QtDebugMsg,
                             "unrecognised essence label \"060E2B34040101010401020202990000\" family: \"DV\"");
        codecNameForEssenceLabel(QByteArray::fromHex("060E2B34040101010401020202990000"), QString());
        QTest::ignoreMessage(QtDebugMsg, "unrecognised essence label \"0102\" family: \"\"");
        codecNameForEssenceLabel(QByteArray::fromHex("0102"), QString());
        // Clears the rule again, so the debug output stays off for the slots that follow.
        QLoggingCategory::setFilterRules(QString());
    }

    void bitDepth_data()
    {
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QString>("expected");
        // 254 is shown as "Float"; the other values in these rows, 0 and the largest uint
        // included, are printed as a number followed by "-bit".
        QTest::newRow("float") << 254u << "Float";
        QTest::newRow("10") << 10u << "10-bit";
        QTest::newRow("0") << 0u << "0-bit";
        QTest::newRow("255") << 255u << "255-bit";
        QTest::newRow("large") << 4294967295u << "4294967295-bit";
    }

    void bitDepth()
    {
        QFETCH(uint, bits);
        QFETCH(QString, expected);
        QCOMPARE(bitDepthText(bits), expected);
    }

    // ---- descriptor rules -------------------------------------------------

    void frameRates_data()
    {
        // Rows give the sample rate written to the descriptor, the expected frameRate text and
        // fpsRounded. A rate very close to a standard one takes its text, so 2997/100 reads as
        // "29.97" and 24.005 as "24", while 24.02 keeps its own text. fpsRounded rounds half away
        // from zero, so 12.5 gives 13, and is 0 below 1 and from 1000 up, so 48000 on a video
        // descriptor gives text but no rounded rate.
        QTest::addColumn<uint>("num");
        QTest::addColumn<uint>("den");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fps");

        QTest::newRow("25") << 25u << 1u << "25" << 25;
        QTest::newRow("23.976") << 24000u << 1001u << "23.976" << 24;
        QTest::newRow("29.97") << 30000u << 1001u << "29.97" << 30;
        QTest::newRow("47.952") << 48000u << 1001u << "47.952" << 48;
        QTest::newRow("59.94") << 60000u << 1001u << "59.94" << 60;
        QTest::newRow("119.88") << 120000u << 1001u << "119.88" << 120;
        QTest::newRow("2997/100 near 29.97") << 2997u << 100u << "29.97" << 30;
        QTest::newRow("23.98 near 23.976") << 2398u << 100u << "23.976" << 24;
        QTest::newRow("24.005 near 24") << 24005u << 1000u << "24" << 24;
        QTest::newRow("24.02 not near") << 2402u << 100u << "24.02" << 24;
        QTest::newRow("12.5 rounds away from zero") << 25u << 2u << "12.5" << 13;
        QTest::newRow("50") << 50u << 1u << "50" << 50;
        QTest::newRow("999") << 999u << 1u << "999" << 999;
        QTest::newRow("1000 is not a frame rate") << 1000u << 1u << "1000" << 0;
        QTest::newRow("48000 audio rate on video") << 48000u << 1u << "48000" << 0;
        // The default double format keeps six significant digits, so 4294967295 is shown as
        // "4.29497e+09".
        QTest::newRow("huge") << 4294967295u << 1u << "4.29497e+09" << 0;
        QTest::newRow("half") << 1u << 2u << "0.5" << 0;
        QTest::newRow("zero") << 0u << 1u << "0" << 0;
        // A zero denominator leaves the text empty.
        QTest::newRow("zero denominator") << 25u << 0u << "" << 0;
    }

    // Only the sample rate of the standard clip changes. Every row stays usable, the zero
    // denominator included, so usable doesn't depend on a valid rate.
    void frameRates()
    {
        QFETCH(uint, num);
        QFETCH(uint, den);
        QFETCH(QString, text);
        QFETCH(int, fps);
        Clip c = hdClip();
        c.sampleRate = std::pair<quint32, quint32>(num, den);
        const MxfHeaderInfo h = parse(c);
        QCOMPARE(h.frameRate, text);
        QCOMPARE(h.fpsRounded, fps);
        QVERIFY(h.usable);
    }

    void laterDescriptorOverwritesRate()
    {
        QByteArray header = MxfWriter::header(hdClip());
        MxfWriter extra;
        // An RGBA descriptor holding only a 30000/1001 sample rate goes in before the last fill
        // packet, and so after the clip's own 25/1 descriptor; the later rate replaces the earlier
        // one, giving "29.97" and 30.
        extra.set(MxfWriter::RgbaDescriptor, MxfWriter::itemRational(0x3001, 30000, 1001));
        header.insert(header.lastIndexOf(MxfWriter::fillKey()), extra.data());
        const MxfHeaderInfo h = parseMxfHeaderMetadata(header);
        QCOMPARE(h.frameRate, QStringLiteral("29.97"));
        QCOMPARE(h.fpsRounded, 30);
    }

    void pictureSize_data()
    {
        // Rows give the stored width and height (nullopt leaves the item out), the frame layout,
        // and the expected resolution text, final stored size and usable flag. A missing, zero,
        // negative or too large width is taken from a table keyed by the final height. A height
        // that isn't in the table, such as 1000, leaves no resolution and an unusable header.
        QTest::addColumn<std::optional<qint32>>("width");
        QTest::addColumn<std::optional<qint32>>("height");
        QTest::addColumn<std::optional<quint8>>("layout");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<int>("finalWidth");
        QTest::addColumn<int>("finalHeight");
        QTest::addColumn<bool>("usable");
        using W = std::optional<qint32>;
        using L = std::optional<quint8>;
        const W none;

        QTest::newRow("1920x1080") << W(1920) << W(1080) << L(0) << "1920x1080" << 1920 << 1080 << true;
        // A stored height of 1088 becomes 1080 when it isn't doubled.
        QTest::newRow("coded 1088") << W(1920) << W(1088) << L(0) << "1920x1080" << 1920 << 1080 << true;
        // Layout 1 stores a field, so the height is doubled: 544 first becomes 540, then 1080.
        QTest::newRow("field 544 doubled") << W(1920) << W(544) << L(1) << "1920x1080" << 1920 << 1080 << true;
        QTest::newRow("field 540 doubled") << W(1920) << W(540) << L(1) << "1920x1080" << 1920 << 1080 << true;
        QTest::newRow("544 progressive") << W(960) << W(544) << L(0) << "960x540" << 960 << 540 << true;
        // Layout 3 doesn't double, so only the 544-to-540 change applies.
        QTest::newRow("544 layout 3 not doubled") << W(960) << W(544) << L(3) << "960x540" << 960 << 540 << true;
        // With layout 1 the 1088 height is doubled as it stands: 1088 × 2 = 2176.
        QTest::newRow("1088 fields not corrected") << W(1920) << W(1088) << L(1) << "1920x2176" << 1920 << 2176 << true;
        // The height is doubled before the width lookup: 288 becomes 576, which the table maps to
        // width 720.
        QTest::newRow("PAL field no width") << none << W(288) << L(1) << "720x576" << 720 << 576 << true;
        QTest::newRow("1080 no width") << none << W(1080) << L(0) << "1920x1080" << 1920 << 1080 << true;
        QTest::newRow("2160 no width") << none << W(2160) << L() << "3840x2160" << 3840 << 2160 << true;
        QTest::newRow("720 width 0") << W(0) << W(720) << L() << "1280x720" << 1280 << 720 << true;
        QTest::newRow("486 negative width") << W(-5) << W(486) << L() << "720x486" << 720 << 486 << true;
        QTest::newRow("480 no width") << none << W(480) << L() << "720x480" << 720 << 480 << true;
        QTest::newRow("1000 no width") << none << W(1000) << L() << "" << 0 << 1000 << false;
        // A width of 20000 is over the limit, so the table's 1920 for height 1080 replaces it.
        QTest::newRow("width 20000 from table") << W(20000) << W(1080) << L() << "1920x1080" << 1920 << 1080 << true;
        QTest::newRow("width 20000 not in table") << W(20000) << W(1000) << L() << "" << 0 << 1000 << false;
        // 16384 is the largest width kept; 16385 is dropped and, with 100 not in the table, the
        // width becomes 0.
        QTest::newRow("width 16384") << W(16384) << W(100) << L() << "16384x100" << 16384 << 100 << true;
        QTest::newRow("width 16385") << W(16385) << W(100) << L() << "" << 0 << 100 << false;
        // Without a height there is no resolution, though the stored width stays 1920.
        QTest::newRow("no height") << W(1920) << none << L() << "" << 1920 << 0 << false;
        QTest::newRow("negative height") << W(1920) << W(-1080) << L() << "" << 1920 << -1080 << false;
        // Doubling saturates at the int limits: 2147483647 stays as it is, and -1073741825 × 2
        // becomes -2147483648 instead of wrapping around.
        QTest::newRow("huge field height")
            << W(100) << W(2147483647) << L(1) << "100x2147483647" << 100 << 2147483647 << true;
        // A negative height is doubled too (-540 gives -1080) but never gives a resolution.
        QTest::newRow("negative field height") << W(1920) << W(-540) << L(1) << "" << 1920 << -1080 << false;
        QTest::newRow("most negative field height")
            << W(1920) << W(-2147483647 - 1) << L(1) << "" << 1920 << -2147483647 - 1 << false;
        QTest::newRow("negative field height no width")
            << none << W(-1073741825) << L(1) << "" << 0 << -2147483647 - 1 << false;
    }

    // frameLayout reads -1 when the descriptor has no layout item; codec is filled only when the
    // header is usable.
    void pictureSize()
    {
        QFETCH(std::optional<qint32>, width);
        QFETCH(std::optional<qint32>, height);
        QFETCH(std::optional<quint8>, layout);
        QFETCH(QString, resolution);
        QFETCH(int, finalWidth);
        QFETCH(int, finalHeight);
        QFETCH(bool, usable);
        Clip c = hdClip();
        c.storedWidth = width;
        c.storedHeight = height;
        c.frameLayout = layout;
        const MxfHeaderInfo h = parse(c);
        QCOMPARE(h.resolution, resolution);
        QCOMPARE(h.storedWidth, finalWidth);
        QCOMPARE(h.storedHeight, finalHeight);
        QCOMPARE(h.usable, usable);
        QCOMPARE(h.frameLayout, layout ? int(*layout) : -1);
        QCOMPARE(h.codec, usable ? QStringLiteral("Avid DNx HQ (DNxHD 185)") : QString());
    }

    void defaultCodecs()
    {
        Clip video = hdClip();
        video.essenceLabel.clear();
        // With the essence label cleared, a picture descriptor is named "Avid Uncompressed".
        QCOMPARE(parse(video).codec, QStringLiteral("Avid Uncompressed"));

        Clip audio = MxfWriter::audioClip(48000, 1, 16, 25);
        // The default clip from audioClip parses as "PCM".
        QCOMPARE(parse(audio).codec, QStringLiteral("PCM"));
    }

    void dvSuffix_data()
    {
        // With the dv25 label, layouts 0 and 2 add " p" and layouts 1 and 3 add " i". The standard
        // comes from the rate first, 25 giving PAL and 29.97 NTSC; otherwise from the height,
        // where 576 or 288 gives PAL and 486 or 240 gives NTSC. A 23.976 clip of height 720
        // matches neither, so the name has no suffix. The named DV variants in the last rows take
        // no suffix, while an unrecognised DV label does.
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<quint8>("layout");
        QTest::addColumn<uint>("rateNum");
        QTest::addColumn<uint>("rateDen");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("codec");

        QTest::newRow("interlaced NTSC by rate") << dv25 << quint8(3) << 30000u << 1001u << 720 << "DV 25 420 i(NTSC)";
        QTest::newRow("progressive PAL by height") << dv25 << quint8(0) << 24u << 1u << 576 << "DV 25 420 p(PAL)";
        QTest::newRow("PAL by rate") << dv25 << quint8(1) << 25u << 1u << 720 << "DV 25 420 i(PAL)";
        QTest::newRow("PAL field height 288") << dv25 << quint8(1) << 24u << 1u << 288 << "DV 25 420 i(PAL)";
        QTest::newRow("progressive 288") << dv25 << quint8(0) << 24u << 1u << 288 << "DV 25 420 p(PAL)";
        QTest::newRow("NTSC 486") << dv25 << quint8(2) << 24u << 1u << 486 << "DV 25 420 p(NTSC)";
        QTest::newRow("NTSC field 240") << dv25 << quint8(1) << 24u << 1u << 240 << "DV 25 420 i(NTSC)";
        QTest::newRow("no standard") << dv25 << quint8(1) << 24000u << 1001u << 720 << "DV 25 420";
        QTest::newRow("rate wins over height") << dv25 << quint8(0) << 25u << 1u << 480 << "DV 25 420 p(PAL)";
        QTest::newRow("DV 1080 50i") << MxfWriter::label("060E2B34040101010401020202020600") << quint8(1) << 25u << 1u
                                     << 540 << "DV 1080 50i";
        QTest::newRow("DV 720 50p") << MxfWriter::label("060E2B34040101010401020202020800") << quint8(0) << 25u << 1u
                                    << 720 << "DV 720 50p";
        QTest::newRow("DV PAL name") << MxfWriter::label("060E2B34040101010401020202020200") << quint8(1) << 25u << 1u
                                     << 288 << "DV PAL 25Mbps 4:1:1";
        QTest::newRow("DV NTSC name") << MxfWriter::label("060E2B34040101010401020202020100") << quint8(1) << 30000u
                                      << 1001u << 240 << "DV NTSC 25Mbps 4:1:1";
        QTest::newRow("unknown DV variant")
            << MxfWriter::label("060E2B34040101010401020202990000") << quint8(1) << 25u << 1u << 288
            << "DV (unknown variant: 060E2B34040101010401020202990000) i(PAL)";
    }

    void dvSuffix()
    {
        QFETCH(QByteArray, label);
        QFETCH(quint8, layout);
        QFETCH(uint, rateNum);
        QFETCH(uint, rateDen);
        QFETCH(int, height);
        QFETCH(QString, codec);
        // Width is always 720 here, so only the label, layout, rate and height decide the name.
        Clip c = MxfWriter::videoClip(720, height, label, rateNum, rateDen, 10);
        c.frameLayout = layout;
        QCOMPARE(parse(c).codec, codec);
    }

    void durations_data()
    {
        // For video the duration is the smaller of track and container when both are positive,
        // else the positive one: 100 and 90 give 90, 0 and 50 give 50, 70 and -1 give 70. For
        // audio the rows fit rate = 48000 × track / container: 48000 × 50 / 96000 = 25 and 48000 ×
        // 6 / 9610 ≈ 29.97, rounded to 30. A rate from 1000 up (48000 × 50 / 48 = 50000), below 1
        // (0.5) or without a container duration gives 0 fps and 0 duration.
        QTest::addColumn<bool>("audio");
        QTest::addColumn<qint64>("track");
        QTest::addColumn<std::optional<qint64>>("container");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("fps");
        using D = std::optional<qint64>;

        QTest::newRow("video same") << false << qint64(100) << D(100) << qint64(100) << 25;
        QTest::newRow("video container shorter") << false << qint64(100) << D(90) << qint64(90) << 25;
        QTest::newRow("video track shorter") << false << qint64(80) << D(90) << qint64(80) << 25;
        QTest::newRow("video container only") << false << qint64(0) << D(50) << qint64(50) << 25;
        QTest::newRow("video track only") << false << qint64(70) << D() << qint64(70) << 25;
        QTest::newRow("video negative container") << false << qint64(70) << D(-1) << qint64(70) << 25;
        QTest::newRow("audio 25 fps") << true << qint64(50) << D(96000) << qint64(50) << 25;
        QTest::newRow("audio 29.97") << true << qint64(6) << D(9610) << qint64(6) << 30;
        QTest::newRow("audio without container") << true << qint64(50) << D(0) << qint64(0) << 0;
        QTest::newRow("audio rate too high") << true << qint64(50) << D(48) << qint64(0) << 0;
        QTest::newRow("audio rate below 1") << true << qint64(1) << D(96000) << qint64(0) << 0;
    }

    void durations()
    {
        QFETCH(bool, audio);
        QFETCH(qint64, track);
        QFETCH(std::optional<qint64>, container);
        QFETCH(qint64, duration);
        QFETCH(int, fps);
        Clip c = audio ? MxfWriter::audioClip(48000, 1, 24, track) : hdClip();
        c.trackDuration = track;
        c.containerDuration = container;
        const MxfHeaderInfo h = parse(c);
        QCOMPARE(h.isAudio, audio);
        QCOMPARE(h.duration, duration);
        QCOMPARE(h.fpsRounded, fps);
        // containerDuration is reported only when the written value is positive, else 0.
        QCOMPARE(h.containerDuration, container && *container > 0 ? *container : 0);
    }

    void smallestComponentDuration()
    {
        // Timecode, sequence and source clip each carry a duration; the
        // shortest positive one is kept whatever the order.
        Clip c = hdClip();
        // With no container duration, only the component durations decide.
        c.containerDuration.reset();
        QByteArray header = MxfWriter::header(c);
        MxfWriter tc;
        tc.set(MxfWriter::TimecodeComponentSet, MxfWriter::itemI64(0x0202, 40));
        // The timecode set with duration 40 goes before the material package, ahead of the clip's
        // own components of 100, and still wins as the shortest.
        header.insert(setOffset(header, MxfWriter::MaterialPackageSet), tc.data());
        QCOMPARE(parseMxfHeaderMetadata(header).duration, qint64(40));
    }

    void pictureDescriptors_data()
    {
        // CDCI, RGBA and MPEG video descriptors are read. A generic picture descriptor is skipped,
        // leaving no codec, size, rate or label, while the 100-frame duration still comes from the
        // packages.
        QTest::addColumn<quint8>("kind");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QString>("codec");
        const QByteArray xdcam = QByteArray::fromHex("060E2B34040101030401020201040300");
        const QByteArray avcIntra = QByteArray::fromHex("060E2B340401010A0401020201323101");
        QTest::newRow("CDCI") << quint8(MxfWriter::CdciDescriptor) << dnxhdHq << "Avid DNx HQ (DNxHD 185)";
        QTest::newRow("RGBA") << quint8(MxfWriter::RgbaDescriptor) << dnxhdHq << "Avid DNx HQ (DNxHD 185)";
        QTest::newRow("MPEG video, XDCAM HD") << quint8(MxfWriter::MpegVideoDescriptor) << xdcam << "XDCAM HD 50";
        QTest::newRow("MPEG video, AVC Intra") << quint8(MxfWriter::MpegVideoDescriptor) << avcIntra << "AVC Intra";
        QTest::newRow("generic picture is not read")
            << quint8(MxfWriter::GenericPictureDescriptor) << xdcam << QString();
    }

    void pictureDescriptors()
    {
        QFETCH(quint8, kind);
        QFETCH(QByteArray, label);
        QFETCH(QString, codec);
        // A height of 540 with layout 1 is one field, so a descriptor that is read reports
        // 1920x1080.
        Clip c = MxfWriter::videoClip(1920, 540, label, 25, 1, 100);
        c.frameLayout = 1;
        c.descriptor = kind;
        const MxfHeaderInfo h = parse(c);
        const bool read = !codec.isEmpty();
        QCOMPARE(h.usable, read);
        QCOMPARE(h.codec, codec);
        QCOMPARE(h.resolution, read ? QStringLiteral("1920x1080") : QString());
        QCOMPARE(h.frameRate, read ? QStringLiteral("25") : QString());
        QCOMPARE(h.fpsRounded, read ? 25 : 0);
        QCOMPARE(h.duration, qint64(100));
        QCOMPARE(h.essenceLabel, read ? label : QByteArray());
    }

    void audioDescriptors_data()
    {
        // AES3, wave and SoundDescriptor5E are read as audio; a generic sound descriptor is
        // skipped, which leaves the header unusable.
        QTest::addColumn<quint8>("kind");
        QTest::addColumn<bool>("audio");
        QTest::newRow("AES3") << quint8(MxfWriter::Aes3Descriptor) << true;
        QTest::newRow("wave") << quint8(MxfWriter::WaveDescriptor) << true;
        QTest::newRow("5E") << quint8(MxfWriter::SoundDescriptor5E) << true;
        QTest::newRow("generic sound is not read") << quint8(MxfWriter::GenericSoundDescriptor) << false;
    }

    void audioDescriptors()
    {
        QFETCH(quint8, kind);
        QFETCH(bool, audio);
        Clip c = MxfWriter::audioClip(48000, 2, 24, 50);
        c.descriptor = kind;
        const MxfHeaderInfo h = parse(c);
        QCOMPARE(h.isAudio, audio);
        QCOMPARE(h.usable, audio);
        QCOMPARE(h.channelCount, audio ? 2 : 0);
        QCOMPARE(h.audioSampleRate, audio ? 48000 : 0);
        QCOMPARE(h.bitDepth, audio ? QStringLiteral("24-bit") : QString());
        QCOMPARE(h.codec, audio ? QStringLiteral("PCM") : QString());
        QCOMPARE(h.resolution, QString());
    }

    void audioTagOrder()
    {
        // SampleRate of a sound descriptor is the audio rate too; the later
        // of the two tags wins.
        MxfWriter w;
        // Tag 0x3D03 sets 48000 first, then 0x3001 sets 44100; the later tag wins.
        w.partitionPack().set(MxfWriter::WaveDescriptor,
                              MxfWriter::itemRational(0x3D03, 48000, 1) + MxfWriter::itemRational(0x3001, 44100, 1)
                                  + MxfWriter::itemU32(0x3D07, 4) + MxfWriter::itemU32(0x3301, 16));
        MxfHeaderInfo h = parseMxfHeaderMetadata(w.data());
        QCOMPARE(h.audioSampleRate, 44100);
        QCOMPARE(h.channelCount, 4);
        QCOMPARE(h.bitDepth, QStringLiteral("16-bit"));
        QVERIFY(h.frameRate.isEmpty());
        QVERIFY(h.usable);

        // Audio tags in a picture descriptor are ignored.
        MxfWriter p;
        // In a CDCI descriptor these tags set nothing, and with no picture size the header isn't
        // usable.
        p.partitionPack().set(MxfWriter::CdciDescriptor,
                              MxfWriter::itemRational(0x3D03, 48000, 1) + MxfWriter::itemU32(0x3D07, 4)
                                  + MxfWriter::itemU32(0x3D01, 24));
        h = parseMxfHeaderMetadata(p.data());
        QCOMPARE(h.audioSampleRate, 0);
        QCOMPARE(h.channelCount, 0);
        QVERIFY(h.bitDepth.isEmpty());
        QVERIFY(!h.usable);
    }

    void soundByLabel_data()
    {
        // isSoundEssenceLabel accepts the sound label and the Avid PCM label; it rejects a near
        // match that differs in its last byte, a picture label, and an 11-byte label that is too
        // short.
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<bool>("sound");
        QTest::newRow("04 02 audio") << MxfWriter::label("060E2B34040101010402020203020500") << true;
        QTest::newRow("Avid PCM") << MxfWriter::label("060E2B34040101010D01030102060100") << true;
        QTest::newRow("0D with 02 06 but byte 15 set") << MxfWriter::label("060E2B34040101010D01030102060101") << false;
        QTest::newRow("picture") << dnxhdHq << false;
        QTest::newRow("short audio") << MxfWriter::label("060E2B3404010101040202") << false;
    }

    void soundByLabel()
    {
        QFETCH(QByteArray, label);
        QFETCH(bool, sound);
        QCOMPARE(isSoundEssenceLabel(label), sound);

        // A picture descriptor whose coding label is a sound label and that
        // gives no picture size.
        MxfWriter w;
        w.partitionPack().set(MxfWriter::RgbaDescriptor, MxfWriter::item(0x3201, label));
        const MxfHeaderInfo h = parseMxfHeaderMetadata(w.data());
        // A label of 8 bytes or more is stored. With no picture size in the descriptor, the header
        // is audio, and so usable, only when the label is a sound label.
        const bool long8 = label.size() >= 8;
        QCOMPARE(h.essenceLabel, long8 ? label : QByteArray());
        QCOMPARE(h.isAudio, sound);
        QCOMPARE(h.usable, sound);
    }

    void firstEssenceLabelKept()
    {
        MxfWriter w;
        // The 7-byte value is too short and is skipped, so dnxhdHq is the first label kept and the
        // later DV label is ignored.
        w.partitionPack().set(MxfWriter::CdciDescriptor,
                              MxfWriter::item(0x3201, QByteArray::fromHex("01020304050607"))
                                  + MxfWriter::item(0x3201, dnxhdHq) + MxfWriter::item(0x3201, dv25)
                                  + MxfWriter::itemU32(0x3202, 1080));
        const MxfHeaderInfo h = parseMxfHeaderMetadata(w.data());
        QCOMPARE(h.essenceLabel, dnxhdHq);
        // The descriptor has no rate, so the name falls to DNxHD 175.
        QCOMPARE(h.codec, QStringLiteral("Avid DNx HQ (DNxHD 175)"));
    }

    void soundCompressionLabel_data()
    {
        // In a sound descriptor, tag 0x3D06 gives the essence label: 16 bytes name MP2, 15 bytes
        // are dropped and the codec falls back to PCM, and 17 bytes are kept whole and named as an
        // unknown audio variant. In a CDCI descriptor the same tag is ignored, leaving the picture
        // default name.
        QTest::addColumn<quint8>("kind");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QString>("codec");
        const QByteArray mp2 = MxfWriter::label("060E2B34040101010402020203020500");
        const quint8 wave = MxfWriter::WaveDescriptor;
        const quint8 cdci = MxfWriter::CdciDescriptor;
        QTest::newRow("sound descriptor") << wave << mp2 << mp2 << "MP2";
        QTest::newRow("15 bytes") << wave << mp2.left(15) << QByteArray() << "PCM";
        QTest::newRow("17 bytes kept whole")
            << wave << mp2 + '\0' << mp2 + '\0' << "Audio (unknown variant: 060E2B3404010101040202020302050000)";
        QTest::newRow("picture descriptor") << cdci << mp2 << QByteArray() << "Avid Uncompressed";
    }

    void soundCompressionLabel()
    {
        QFETCH(quint8, kind);
        QFETCH(QByteArray, label);
        QFETCH(QByteArray, kept);
        QFETCH(QString, codec);
        const bool sound = kind != MxfWriter::CdciDescriptor;
        MxfWriter w;
        // A sound descriptor needs only its audio rate to be usable, and a picture descriptor only
        // its height.
        w.partitionPack().set(kind,
                              (sound ? MxfWriter::itemRational(0x3D03, 48000, 1) : MxfWriter::itemU32(0x3202, 1080))
                                  + MxfWriter::item(0x3D06, label));
        const MxfHeaderInfo h = parseMxfHeaderMetadata(w.data());
        QCOMPARE(h.essenceLabel, kept);
        QCOMPARE(h.isAudio, sound);
        QVERIFY(h.usable);
        QCOMPARE(h.codec, codec);
    }

    void smallestContainerDuration()
    {
        MxfWriter w;
        // Five descriptors give container durations 90, 80, 0, -5 and 85. Zero and negative values
        // are skipped, and the smallest positive one, 80, is kept whatever the kind and order;
        // with no packages it also becomes the duration.
        w.partitionPack()
            .set(MxfWriter::CdciDescriptor, MxfWriter::itemI64(0x3002, 90) + MxfWriter::itemU32(0x3202, 1080))
            .set(MxfWriter::RgbaDescriptor, MxfWriter::itemI64(0x3002, 80))
            .set(MxfWriter::CdciDescriptor, MxfWriter::itemI64(0x3002, 0))
            .set(MxfWriter::RgbaDescriptor, MxfWriter::itemI64(0x3002, -5))
            .set(MxfWriter::CdciDescriptor, MxfWriter::itemI64(0x3002, 85));
        const MxfHeaderInfo h = parseMxfHeaderMetadata(w.data());
        QCOMPARE(h.containerDuration, qint64(80));
        QCOMPARE(h.duration, qint64(80));
    }

    // ---- packages ---------------------------------------------------------

    void packages_data()
    {
        // A material package name beats the source package name whichever package comes first; the
        // source name is used only when the material name is missing or empty, and
        // nameSourceIsMaterial shows which one was used. With the material UMID cleared, the row
        // expects the UMID made from seed 2 instead of seed 1.
        QTest::addColumn<bool>("materialUid");
        QTest::addColumn<QString>("materialName");
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<bool>("sourceFirst");
        QTest::addColumn<int>("umidSeed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fromMaterial");

        QTest::newRow("material wins") << true << "Mat"
                                       << "Src" << false << 1 << "Mat" << true;
        QTest::newRow("material wins when later") << true << "Mat"
                                                  << "Src" << true << 1 << "Mat" << true;
        QTest::newRow("source as fallback") << false << QString() << "Src" << false << 2 << "Src" << false;
        QTest::newRow("empty material name") << true << ""
                                             << "Src" << true << 1 << "Src" << false;
        QTest::newRow("no names") << true << QString() << QString() << false << 1 << "" << false;
        QTest::newRow("non-ASCII name") << true << QString::fromUtf8("Szene 1 – Einstellung ä 🎬") << "Src" << false << 1
                                        << QString::fromUtf8("Szene 1 – Einstellung ä 🎬") << true;
        // Text stops at the first zero UTF-16 unit, so what follows it is dropped.
        QTest::newRow("name ends at zero unit") << true << QString::fromUtf8("Cut") + QChar(0) + "junk"
                                                << "Src" << false << 1 << "Cut" << true;
    }

    void packages()
    {
        QFETCH(bool, materialUid);
        QFETCH(QString, materialName);
        QFETCH(QString, sourceName);
        QFETCH(bool, sourceFirst);
        QFETCH(int, umidSeed);
        QFETCH(QString, name);
        QFETCH(bool, fromMaterial);
        Clip c = hdClip();
        if (!materialUid)
            c.materialUmid.clear();
        c.materialName = materialName;
        c.sourceName = sourceName;
        c.sourcePackageFirst = sourceFirst;
        const MxfHeaderInfo h = parse(c);
        QCOMPARE(h.umid, umidToText(MxfWriter::makeUmid(quint32(umidSeed))));
        QCOMPARE(h.packageName, name);
        QCOMPARE(h.nameSourceIsMaterial, fromMaterial);
    }

    void shortPackageUidIgnored()
    {
        MxfWriter w;
        // A UID one byte short of 32 isn't taken as the UMID.
        w.partitionPack().set(MxfWriter::MaterialPackageSet, MxfWriter::item(0x4401, MxfWriter::makeUmid(7).left(31)));
        QVERIFY(parseMxfHeaderMetadata(w.data()).umid.isEmpty());
    }

    void precompute_data()
    {
        // isPrecompute is set only by a 16-byte kind in the material package that equals the
        // precompute label or that label with its two 8-byte halves swapped. A 15- or 17-byte
        // value, another label, or the same label in a source package doesn't count. No row has a
        // descriptor, so none is usable.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<bool>("inMaterial");
        QTest::addColumn<bool>("precompute");
        const QByteArray label = MxfWriter::precomputeLabel();
        QTest::newRow("label") << label << true << true;
        QTest::newRow("halves exchanged") << label.mid(8) + label.left(8) << true << true;
        QTest::newRow("other label") << dnxhdHq << true << false;
        QTest::newRow("17 bytes") << label + '\0' << true << false;
        QTest::newRow("15 bytes") << label.left(15) << true << false;
        QTest::newRow("in source package") << label << false << false;
    }

    void precompute()
    {
        QFETCH(QByteArray, kind);
        QFETCH(bool, inMaterial);
        QFETCH(bool, precompute);
        MxfWriter w;
        w.partitionPack().set(inMaterial ? MxfWriter::MaterialPackageSet : MxfWriter::SourcePackageSet,
                              MxfWriter::item(0x4408, kind));
        const MxfHeaderInfo h = parseMxfHeaderMetadata(w.data());
        QCOMPARE(h.isPrecompute, precompute);
        QVERIFY(!h.usable);
    }

    void dropFrame()
    {
        Clip c = MxfWriter::videoClip(1920, 1080, dnxhdHq, 30000, 1001, 30);
        // The clip's timecode first has no drop flag; dropFrame follows the flag once it is set,
        // and is false again when the clip has no timecode.
        QVERIFY(!parse(c).dropFrame);
        c.dropFrame = true;
        QVERIFY(parse(c).dropFrame);
        c.timecode = false;
        QVERIFY(!parse(c).dropFrame);
    }

    void tagInteger_data()
    {
        // Values are read big-endian. 4 bytes are unsigned, so FFFFFFFF gives 4294967295; 8 bytes
        // are signed, so all FF gives -1; with more than 8 bytes the last 8 are used; 3 bytes give
        // -1.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("3 bytes") << QByteArray::fromHex("000001") << qint64(-1);
        QTest::newRow("4 bytes") << QByteArray::fromHex("00000100") << qint64(256);
        QTest::newRow("4 bytes high") << QByteArray::fromHex("FFFFFFFF") << qint64(4294967295LL);
        QTest::newRow("8 bytes") << QByteArray::fromHex("0000000100000002") << qint64(4294967298LL);
        QTest::newRow("8 bytes negative") << QByteArray::fromHex("FFFFFFFFFFFFFFFF") << qint64(-1);
        QTest::newRow("10 bytes use the last 8") << QByteArray::fromHex("77770000000000000005") << qint64(5);
    }

    void tagInteger()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, expected);
        // Two leading bytes check that the offset is applied before reading.
        const QByteArray buffer = "xx" + value;
        QCOMPARE(readTagInteger(buffer, 2, value.size()), expected);
        // Bytes beyond the buffer read as zero.
        QCOMPARE(readTagInteger(QByteArray::fromHex("0102"), 0, 4), qint64(0x01020000));
    }

    // ---- damaged and odd input --------------------------------------------

    void walkStart()
    {
        const QByteArray header = MxfWriter::header(hdClip());
        // Junk before the partition pack is skipped.
        MxfHeaderInfo h = parseMxfHeaderMetadata(QByteArray(1000, '\x06') + header);
        QVERIFY(h.usable);
        QVERIFY(!h.umid.isEmpty());
        // Without a partition pack the walk starts at offset 0.
        const qint64 first = setOffset(header, MxfWriter::PrefaceSet);
        h = parseMxfHeaderMetadata(header.mid(first));
        QVERIFY(h.usable);
        QCOMPARE(h.packageName, QStringLiteral("Clip"));
        // ... and is lost when the data does not start on a packet.
        h = parseMxfHeaderMetadata(header.mid(first + 3));
        QVERIFY(!h.usable);
    }

    void berLengths_data()
    {
        // Rows give the BER length of a fill packet: one short-form byte, or 0x81 to 0x88 followed
        // by that many length bytes. 0x80, more than 8 length bytes, 0xFF, a length with the top
        // bit set, a length running past the data (0x00100000 = 1048576) and one at the largest
        // qint64 all stop the walk.
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<bool>("walkContinues");
        QTest::newRow("short form") << QByteArray::fromHex("10") << true;
        QTest::newRow("one length byte") << QByteArray::fromHex("8110") << true;
        QTest::newRow("eight length bytes") << QByteArray::fromHex("880000000000000010") << true;
        QTest::newRow("no length bytes 0x80") << QByteArray::fromHex("80") << false;
        QTest::newRow("nine length bytes 0x89") << QByteArray::fromHex("89000000000000000010") << false;
        QTest::newRow("0xFF") << QByteArray::fromHex("FF") << false;
        QTest::newRow("negative") << QByteArray::fromHex("888000000000000010") << false;
        QTest::newRow("past the end") << QByteArray::fromHex("8400100000") << false;
        QTest::newRow("huge") << QByteArray::fromHex("887FFFFFFFFFFFFFFF") << false;
    }

    void berLengths()
    {
        QFETCH(QByteArray, length);
        QFETCH(bool, walkContinues);
        // A fill packet with the given length, then the rest of the header:
        // the packages before it stay read, the descriptor after it is lost
        // unless the walk goes on.
        Clip c = hdClip();
        const QByteArray header = MxfWriter::header(c);
        // The fill goes just before the CDCI descriptor and after the packages.
        const qint64 at = setOffset(header, MxfWriter::CdciDescriptor);
        const QByteArray fill = MxfWriter::fillKey() + length + QByteArray(16, '\0');
        const MxfHeaderInfo h = parseMxfHeaderMetadata(spliced(header, at, fill));
        QCOMPARE(h.umid, umidToText(c.materialUmid));
        QCOMPARE(h.packageName, QStringLiteral("Clip"));
        QCOMPARE(h.duration, qint64(100));
        QCOMPARE(h.usable, walkContinues);
        QCOMPARE(h.resolution, walkContinues ? QStringLiteral("1920x1080") : QString());
    }

    void entryPastSetEnd()
    {
        // An entry that claims more than its set holds ends that set only.
        MxfWriter w;
        QByteArray items = MxfWriter::itemU32(0x3203, 1280) + MxfWriter::itemU32(0x3202, 720);
        // Tag 0x3301 claims 0x0100 = 256 bytes but only 4 follow, so the set ends there and no bit
        // depth is read; the next set is still walked.
        items += QByteArray::fromHex("3301") + QByteArray::fromHex("0100") + QByteArray::fromHex("0000000A");
        w.partitionPack().set(MxfWriter::CdciDescriptor, items);
        w.set(MxfWriter::MaterialPackageSet, MxfWriter::itemUtf16(0x4402, QStringLiteral("After")));
        const MxfHeaderInfo h = parseMxfHeaderMetadata(w.data());
        QCOMPARE(h.resolution, QStringLiteral("1280x720"));
        QVERIFY(h.bitDepth.isEmpty());
        QCOMPARE(h.packageName, QStringLiteral("After"));
    }

    void shortDurationValues()
    {
        MxfWriter w;
        // A 3-byte sequence duration, an empty source clip duration and a 2-byte container
        // duration each give no duration, so both stay 0; the 1080 height alone keeps the header
        // usable.
        w.partitionPack()
            .set(MxfWriter::SequenceSet, MxfWriter::item(0x0202, QByteArray::fromHex("000010")))
            .set(MxfWriter::SourceClipSet, MxfWriter::item(0x1503, QByteArray()))
            .set(MxfWriter::CdciDescriptor, MxfWriter::itemU32(0x3202, 1080) + MxfWriter::item(0x3002, "\x01\x02"));
        const MxfHeaderInfo h = parseMxfHeaderMetadata(w.data());
        QCOMPARE(h.duration, qint64(0));
        QCOMPARE(h.containerDuration, qint64(0));
        QVERIFY(!h.dropFrame);
        QVERIFY(h.usable);
    }

    void everyTruncationIsSafe()
    {
        Clip c = hdClip();
        c.sourceName = QStringLiteral("Source");
        const QByteArray header = MxfWriter::header(c);
        // Once a prefix reaches the source package key, the material package before it is complete
        // and its UMID must be found.
        const qint64 materialEnd = header.indexOf(MxfWriter::metadataSetKey(MxfWriter::SourcePackageSet));
        // Parses every prefix of the header, from empty to whole.
        for (qint64 n = 0; n <= header.size(); ++n) {
            // A detached copy so that reads past the end land outside an allocation.
            const QByteArray part(header.constData(), n);
            const MxfHeaderInfo h = parseMxfHeaderMetadata(part);
            if (n >= materialEnd)
                QCOMPARE(h.umid, umidToText(c.materialUmid));
        }
    }

    void mutatedHeadersAreSafe()
    {
        // Two bases, the standard video header and a precompute audio header, each go through 3000
        // rounds: 1 to 8 bytes are overwritten at random offsets, then the data is cut to a random
        // length. Each result must keep storedWidth at or below 16384 and have a codec whenever it
        // is usable.
        Clip c = MxfWriter::audioClip(48000, 2, 24, 50);
        c.materialKind = MxfWriter::precomputeLabel();
        const QByteArray headers[] = {MxfWriter::header(hdClip()), MxfWriter::header(c)};
        // A fixed seed for a 32-bit xorshift generator, so every run tries the same inputs.
        quint32 x = 12345;
        const auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        for (const QByteArray& base : headers) {
            for (int round = 0; round < 3000; ++round) {
                QByteArray b = base;
                const int flips = 1 + int(next() % 8);
                for (int i = 0; i < flips; ++i) {
                    const qsizetype at = qsizetype(next() % quint32(b.size()));
                    b[at] = char(next() & (i % 2 ? 0xFF : 0x80 | (next() & 0x7F)));
                }
                // The modulo uses size + 1, so anything from empty to the full buffer can come
                // out.
                b.truncate(qsizetype(next() % quint32(b.size() + 1)));
                const MxfHeaderInfo h = parseMxfHeaderMetadata(QByteArray(b.constData(), b.size()));
                QVERIFY(h.storedWidth <= 16384);
                QVERIFY(!h.usable || !h.codec.isEmpty());
            }
        }
    }

    void outOfRangeSetArguments()
    {
        // The set readers get offsets and lengths outside the buffer: a negative start, a length
        // past the end, a start past the end, a huge length and an empty buffer. Only the call at
        // offset 0 sets the height, which shows a length past the end is cut to the buffer; the
        // later calls leave it at 1080.
        MxfHeaderInfo h;
        const QByteArray b = MxfWriter::itemU32(0x3202, 1080);
        readMxfDescriptor(b, -5, 100, h);
        readMxfDescriptor(b, 0, 1000, h);
        QCOMPARE(h.storedHeight, 1080);
        readMxfDescriptor(b, 100, 10, h);
        readMxfPackage(b, 2, 1 << 30, h, true);
        readMxfPackage(QByteArray(), 0, 10, h, false);
        QCOMPARE(h.storedHeight, 1080);
    }

    // ---- file level -------------------------------------------------------

    void fileReads_data()
    {
        // Rows give the fill before the material package, the file size (0 for the bare header),
        // the byte count parseMxfFile must report and whether the name is found. The first read is
        // 256 KiB (262144 bytes); without a name in it, up to 512 KiB (524288 bytes); a smaller
        // file is read whole, as with 300 KiB. Fill beyond 512 KiB hides the packages and the
        // descriptor, so nothing usable is found.
        QTest::addColumn<int>("fillBeforeMaterial");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("bytesRead");
        QTest::addColumn<bool>("named");

        QTest::newRow("small file read once") << 0 << qint64(0) << qint64(-1) << true;
        QTest::newRow("large file, first part enough") << 0 << qint64(5000000) << qint64(262144) << true;
        QTest::newRow("300 KiB, name after 256 KiB") << 270000 << qint64(300 * 1024) << qint64(300 * 1024) << true;
        QTest::newRow("name after 256 KiB") << 270000 << qint64(5000000) << qint64(524288) << true;
        QTest::newRow("name after 512 KiB") << 530000 << qint64(5000000) << qint64(524288) << false;
    }

    void fileReads()
    {
        QFETCH(int, fillBeforeMaterial);
        QFETCH(qint64, fileSize);
        QFETCH(qint64, bytesRead);
        QFETCH(bool, named);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("clip.mxf"));
        Clip c = hdClip();
        c.fillBeforeMaterial = fillBeforeMaterial;
        QVERIFY(MxfWriter::writeFile(path, c, fileSize));
        // A negative row value means the whole written file must be read.
        if (bytesRead < 0)
            bytesRead = QFileInfo(path).size();

        // Beyond 512 KiB the descriptor is lost with the packages.
        const QByteArray warning =
            QStringLiteral("no usable MXF metadata in \"%1\" (read %2 bytes)").arg(path).arg(bytesRead).toUtf8();
        if (!named)
            QTest::ignoreMessage(QtWarningMsg, warning.constData());
        // If parseMxfFile doesn't write the count, the value stays -7 and the comparison fails.
        qint64 read = -7;
        const MxfHeaderInfo h = parseMxfFile(path, &read);
        QCOMPARE(read, bytesRead);
        QCOMPARE(h.usable, named);
        QCOMPARE(h.packageName, named ? QStringLiteral("Clip") : QString());
        QCOMPARE(h.nameSourceIsMaterial, named);
        QCOMPARE(h.umid.isEmpty(), !named);
        // The second parse logs the same warning again.
        if (!named)
            QTest::ignoreMessage(QtWarningMsg, warning.constData());
        // A null count pointer is accepted and gives the same name.
        QCOMPARE(parseMxfFile(path, nullptr).packageName, h.packageName);
    }

    void unusableAndMissingFiles()
    {
        QTemporaryDir dir;
        const QString junk = dir.filePath(QStringLiteral("junk.mxf"));
        QVERIFY(MxfWriter::writeBytes(junk, QByteArray(1234, 'x')));
        qint64 read = -1;
        // 1234 bytes of junk are read whole and logged as unusable.
        QTest::ignoreMessage(
            QtWarningMsg, qPrintable(QStringLiteral("no usable MXF metadata in \"%1\" (read 1234 bytes)").arg(junk)));
        MxfHeaderInfo h = parseMxfFile(junk, &read);
        QVERIFY(!h.usable);
        QCOMPARE(read, qint64(1234));

        // isPrecompute comes back even from an unusable header.
        MxfWriter w;
        w.partitionPack().set(MxfWriter::MaterialPackageSet, MxfWriter::item(0x4408, MxfWriter::precomputeLabel()));
        const QString pre = dir.filePath(QStringLiteral("pre.mxf"));
        // Padded to 600000 bytes, more than 512 KiB, so the read stops at 524288 even though no
        // name is found.
        QVERIFY(MxfWriter::writeBytes(pre, w.data(), 600000));
        QTest::ignoreMessage(
            QtWarningMsg, qPrintable(QStringLiteral("no usable MXF metadata in \"%1\" (read 524288 bytes)").arg(pre)));
        h = parseMxfFile(pre, &read);
        QVERIFY(h.isPrecompute);
        QCOMPARE(read, qint64(524288));

        const QString missing = dir.filePath(QStringLiteral("missing.mxf"));
        // A missing file is logged with its path and the open error text, reports 0 bytes read and
        // leaves frameLayout at -1.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^cannot open \"%1\" \".+\"$").arg(QRegularExpression::escape(missing))));
        read = -1;
        h = parseMxfFile(missing, &read);
        QCOMPARE(read, qint64(0));
        QVERIFY(!h.usable);
        QCOMPARE(h.frameLayout, -1);
    }
};

// Runs without a GUI application object; the moc include supplies the meta-object code for the
// Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestMxfHeader)
#include "tst_mxfheader.moc"
