/*
 * Turns an essence label's raw bytes into a readable codec name. codecNameForEssenceLabel looks
 * the bytes up in a hash built once from labelRows, then passes the name through refineDnxName,
 * which for the names in dnxRows swaps in a display name and, for a matching frame rate text, a
 * DNxHD figure; each thread keeps its last result for the next identical label and rate. A label
 * missing from the table is logged and named by a broad family read from three of its bytes, or as
 * unknown, with its hex.
 */
#include "readers/essencelabels.h"

#include "core/logcategories.h"

#include <QDebug>
#include <QHash>
#include <QThreadStorage>

#include <iterator>

namespace {

// One table row: the label as hex digits and the codec name it maps to; both point to string
// literals, so rows own nothing.
struct LabelRow
{
    const char* hex;
    const char* name;
};

// Each hex text becomes the key through QByteArray::fromHex, so 32 digits make a 16-byte key, and
// the one shorter row matches only a label of exactly its length. The DNx names here must be
// spelled as in dnxRows for refineDnxName to rewrite them.
constexpr LabelRow labelRows[] = {
    {"060E2B34040101010D01030102050101", "Avid 1:1 8-bit"},
    {"060E2B34040101010D01030102050201", "Avid 1:1 10-bit"},
    {"060E2B34040101010D01030102010201", "Avid 2:1"},
    {"060E2B34040101010D01030102010401", "Avid 3:1"},
    {"060E2B34040101010D01030102010101", "Avid 15:1s"},
    {"060E2B34040101010E04020102040100", "Avid 20:1"},
    {"060E2B34040101010D01030102060301", "DNxHD LB"},
    {"060E2B34040101010D01030102060101", "DNxHD SQ"},
    {"060E2B34040101010D01030102060201", "DNxHD HQ"},
    {"060E2B34040101010D01030102060202", "DNxHD HQX"},
    {"060E2B340401010A0401020271130000", "DNxHD LB"},
    {"060E2B340401010A0401020271030000", "DNxHD SQ"},
    {"060E2B340401010A0401020271040000", "DNxHD HQ"},
    {"060E2B340401010A0401020271010000", "DNxHD HQX"},
    {"060E2B340401010A0401020271070000", "DNxHD HQX"},
    {"060E2B340401010A0401020271080000", "DNxHD SQ"},
    {"060E2B340401010A0401020271090000", "DNxHD HQ"},
    {"060E2B340401010A0401020271120000", "DNxHD SQ (720p)"},
    {"060E2B340401010A0401020271110000", "DNxHD HQ (720p)"},
    {"060E2B340401010A0401020271100000", "DNxHD HQX (720p)"},
    {"060E2B34040101010D01030102110101", "DNxHR LB"},
    {"060E2B34040101010D01030102110201", "DNxHR SQ"},
    {"060E2B34040101010D01030102110301", "DNxHR HQ"},
    {"060E2B34040101010D01030102110401", "DNxHR HQX"},
    {"060E2B34040101010D01030102110501", "DNxHR 444"},
    {"060E2B34040101010E04020102110300", "Apple ProRes 422"},
    {"060E2B34040101010E04020102110400", "Apple ProRes HQ"},
    {"060E2B340401010D0401020271250000", "DNxHR HQX"},
    {"060E2B340401010D0401020271260000", "DNxHR HQ"},
    {"060E2B340401010D0401020271270000", "DNxHR SQ"},
    {"060E2B340401010D0401020271280000", "DNxHR LB"},
    {"060E2B340401010D0401020203070100", "Avid DNxUncompressed"},
    {"060E2B340401010D0401020203070200", "Avid DNxUncompressed 2.14"},
    {"060E2B34040101010401020201020101", "Sony IMX 50"},
    {"060E2B34040101010401020201020102", "Sony IMX 50"},
    {"060E2B34040101010401020201020103", "Sony IMX 40"},
    {"060E2B34040101010401020201020104", "Sony IMX 40"},
    {"060E2B34040101010401020201020105", "Sony IMX 30"},
    {"060E2B34040101010401020201020106", "Sony IMX 30"},
    {"060E2B34040101030401020201030300", "XDCAM EX 35"},
    {"060E2B34040101030401020201040200", "XDCAM EX 35"},
    {"060E2B34040101030401020201040300", "XDCAM HD 50"},
    {"060E2B340401010A0401020201323101", "AVC Intra"},
    {"060E2B340401010A0401020201323102", "AVC Intra"},
    {"060E2B340401010A0401020201323103", "AVC Intra"},
    {"060E2B340401010A0401020201323108", "AVC Intra"},
    {"060E2B340401010D0401020201323201", "AVC Intra"},
    {"060E2B340401010D0401020201323202", "AVC Intra"},
    {"060E2B340401010D0401020201323203", "AVC Intra"},
    {"060E2B340401010D0401020201323204", "AVC Intra"},
    {"060E2B340401010A0401020201313001", "AVC Intra"},
    {"060E2B340401010A0401020201323001", "AVC Intra"},
    {"060E2B340401010A0401020201323104", "AVC Intra"},
    {"060E2B340401010A0401020201323109", "AVC Intra"},
    {"060E2B340401010D0401020201312001", "AVC Long GOP"},
    {"060E2B340401010D0401020201314001", "AVC Long GOP"},
    {"060E2B340401010D0401020201316001", "AVC Long GOP"},
    {"060E2B340401010D0401020201311101", "H.264"},
    {"060E2B34040101010401020202010200", "DV 25 420"},
    {"060E2B34040101010401020202020200", "DV PAL 25Mbps 4:1:1"},
    {"060E2B34040101010401020202020400", "DV PAL 50Mbps 4:2:2"},
    {"060E2B34040101010401020202020100", "DV NTSC 25Mbps 4:1:1"},
    {"060E2B34040101010401020202020300", "DV NTSC 50Mbps 4:2:2"},
    {"060E2B34040101010401020202020500", "DV 1080 60i"},
    {"060E2B34040101010401020202020600", "DV 1080 50i"},
    {"060E2B34040101070401020203010100", "J2K HD"},
    {"060E2B340401010D040102020301020A", "JPEG 2000 IMF"},
    {"060E2B340401010D0401020203010312", "JPEG 2000 IMF"},
    {"060E2B34040101010D010301020C0101", "Apple ProRes Proxy"},
    {"060E2B34040101010D010301020C0201", "Apple ProRes LT"},
    {"060E2B34040101010D010301020C0301", "Apple ProRes 422"},
    {"060E2B34040101010D010301020C0401", "Apple ProRes HQ"},
    {"060E2B34040101010D010301020C0501", "Apple ProRes 4444"},
    {"060E2B340401010D0401020203060100", "Apple ProRes Proxy"},
    {"060E2B340401010D0401020203060200", "Apple ProRes LT"},
    {"060E2B340401010D0401020203060300", "Apple ProRes 422"},
    {"060E2B340401010D0401020203060400", "Apple ProRes HQ"},
    {"060E2B340401010D0401020203060500", "Apple ProRes 4444"},
    {"060E2B340401010D0401020203060600", "Apple ProRes 4444 XQ"},
    {"060E2B34040101010E04030101030200", "Avid Title/Matte"},
    {"4B464141000D4D4F", "Avid Title (Uncompressed)"},
    {"060E2B34040101010D01030102060100", "PCM"},
    {"060E2B34040101010402020203020500", "MP2"},
    {"060E2B340401010D04010202710A0000", "Avid DNx TR"},
    {"060E2B340401010D0401020271160000", "Avid DNx 444"},
    {"060E2B340401010D0401020271180000", "Avid DNx TR"},
    {"060E2B340401010D0401020271190000", "Avid DNx TR"},
    {"060E2B340401010D04010202711A0000", "Avid DNx TR"},
    {"060E2B340401010D0401020271240000", "Avid DNx 444"},
    {"060E2B34040101010401020202020700", "DV 720 60p"},
    {"060E2B34040101010401020202020800", "DV 720 50p"},
    {"060E2B34040101010402020203020100", "AC-3"},
    {"060E2B34040101010E04020102030105", "AVC Intra"},
    {"060E2B34040101010E04020102050100", "JPEG Still Image"},
    {"060E2B34040101010E04020102050201", "Motion-JPEG"},
    {"060E2B34040101010E04020102090000", "Avid Packed"},
    {"060E2B34040101010E04020102090500", "RLE Alpha 8bit"},
    {"060E2B34040101010E04020102090600", "RLE Alpha 10bit"},
    {"060E2B34040101010E04020102100000", "1:1 RGB 10bit"},
    {"060E2B34040101030E04410101030000", "DNxRLE Alpha"},
    {"060E2B34040101030E04410101050200", "Avid DNx HQ"},
    {"060E2B34040101030E04410101050300", "Avid DNx SQ"},
    {"060E2B34040101030E04410101060100", "Avid DNxStitched AVC-I 4:2:2"},
    {"060E2B34040101030E04410103010000", "OpenEXR"},
    {"060E2B34040101030E04410104010000", "Tiff"},
    {"060E2B34040101030E04410105010000", "PNG"},
    {"060E2B34040101030E04410106010000", "DPX"},
    {"060E2B34040101030E04410107010000", "TGA"},
    {"060E2B34040101030E0441010A010100", "H.263"},
    {"060E2B34040101030E04410202010000", "ProRes RAW"},
    {"060E2B34040101030E04410202020000", "ProRes RAW HQ"},
    {"060E2B34040101030E04411001010000", "Apple Lossless"},
    {"060E2B34040101090401020203010104", "J2K DCP 4K 24fps"},
    {"060E2B340401010A0401020101020201", "AJA Xena v210"},
    {"060E2B340401010A0402020101000000", "AES3"},
    {"060E2B340401010C0E15000500012000", "H.265/HEVC Main 10 Profile"},
    {"060E2B340401010D0401020201311001", "AVC Long GOP"},
    {"060E2B340401010D0401020201313001", "AVC Long GOP"},
    {"060E2B340401010D0401020201315001", "AVC Long GOP"},
    {"060E2B340401010D0401020201325001", "AVC Intra"},
    {"060E2B340401010D0401020201412001", "H.265/HEVC Main 10 Profile"},
    {"060E2B340401010D0401020201413001", "H.265/HEVC Main 12 Profile"},
    {"060E2B340401010D0401020201431001", "H.265/HEVC Main 4:4:4 Profile"},
    {"060E2B340401010D0401020201432001", "H.265/HEVC Main 4:4:4 10 Profile"},
    {"060E2B340401010D0401020201433001", "H.265/HEVC Main 4:4:4 12 Profile"},
    {"060E2B340401010D0401020201443001", "H.265/HEVC Main 12 Intra Profile"},
    {"060E2B340401010D0401020201461001", "H.265/HEVC Main 4:4:4 Intra Profile"},
    {"060E2B340401010D0401020201462001", "H.265/HEVC Main 4:4:4 10 Intra Profile"},
    {"060E2B340401010D0401020201463001", "H.265/HEVC Main 4:4:4 12 Intra Profile"},
    {"060E2B340401010D0401020203040100", "ACES 2065 MXF"},
    {"060E2B340401010D0401020203040200", "ACES 2065 MXF"},
    {"060E2B340401010D0402020204010200", "MP2"},
    {"060E2B340401010D0402020204010300", "MP3"},
    {"060E2B340401010D0402020204020300", "MP3"},
};

// How refineDnxName renames one table name: tableName must equal a labelRows name exactly,
// displayName replaces it, and the remaining fields give the DNxHD figure for a frame rate, an
// empty text meaning no figure is added.
struct DnxRow
{
    const char* tableName;
    const char* displayName;
    // Used for the rate texts "29.97" and "30"; at50 serves "50" and "59.94".
    const char* at2997;
    const char* at25;
    const char* at50;
    // Used for any other rate text, including an empty one.
    const char* other;
};

// The DNxHR rows have no figures and only get their display name; a 720p row at 50 or 59.94 finds
// an empty figure and gets no bracket either.
constexpr DnxRow dnxRows[] = {
    {"DNxHD LB", "Avid DNx LB", "45", "36", "90", "36"},
    {"DNxHD SQ", "Avid DNx SQ", "145", "120", "115", "115"},
    {"DNxHD HQ", "Avid DNx HQ", "220", "185", "175", "175"},
    {"DNxHD HQX", "Avid DNx HQX", "220X", "185X", "175X", "175X"},
    {"DNxHD SQ (720p)", "Avid DNx SQ", "75", "60", "", "60"},
    {"DNxHD HQ (720p)", "Avid DNx HQ", "110", "90", "", "90"},
    {"DNxHD HQX (720p)", "Avid DNx HQX", "110x", "90x", "", "90x"},
    {"DNxHR LB", "Avid DNx LB", "", "", "", ""},
    {"DNxHR SQ", "Avid DNx SQ", "", "", "", ""},
    {"DNxHR HQ", "Avid DNx HQ", "", "", "", ""},
    {"DNxHR HQX", "Avid DNx HQX", "", "", "", ""},
    {"DNxHR 444", "Avid DNx 444", "", "", "", ""},
};

// Builds the label-to-name hash on the first call; a function-local static is initialised once
// even when threads call together, and is only read afterwards.
const QHash<QByteArray, QString>& labelTable()
{
    static const QHash<QByteArray, QString> table = [] {
        QHash<QByteArray, QString> t;
        t.reserve(int(std::size(labelRows)));
        // QHash::insert replaces an existing value, so for a repeated hex the later row's name
        // would win.
        for (const LabelRow& row : labelRows)
            t.insert(QByteArray::fromHex(row.hex), QString::fromLatin1(row.name));
        return t;
    }();
    return table;
}

// Finds the dnxRows row whose tableName equals name and picks its figure by exact rate text.
// Example: "DNxHD HQ" at "25" gives "Avid DNx HQ (DNxHD 185)"; at "23.976" the other column gives
// "175"; "DNxHR SQ" at any rate gives "Avid DNx SQ".
QString refineDnxName(const QString& name, const QString& frameRate)
{
    for (const DnxRow& row : dnxRows) {
        if (name != QLatin1String(row.tableName))
            continue;
        const char* figure = row.other;
        // The match is on text, so "29.970" or "25.0" meet none of these and keep the other
        // column.
        if (frameRate == QLatin1String("29.97") || frameRate == QLatin1String("30"))
            figure = row.at2997;
        else if (frameRate == QLatin1String("25"))
            figure = row.at25;
        else if (frameRate == QLatin1String("50") || frameRate == QLatin1String("59.94"))
            figure = row.at50;
        const QString display = QLatin1String(row.displayName);
        if (*figure == '\0')
            return display;
        return display + QLatin1String(" (DNxHD ") + QLatin1String(figure) + QLatin1Char(')');
    }
    // A name without a dnxRows row, such as "Apple ProRes HQ", comes back unchanged.
    return name;
}

// Gives a broad family from bytes 8, 9 and 12 of a label the table does not know, or an empty
// string when the bytes fit none of the cases below.
QString labelFamily(const QByteArray& label)
{
    // A label shorter than 16 bytes never gets a family, which also keeps the reads at indexes 8
    // to 12 inside the array.
    if (label.size() < 16)
        return QString();
    const uchar b8 = uchar(label.at(8));
    const uchar b9 = uchar(label.at(9));
    const uchar b12 = uchar(label.at(12));
    // With bytes 8 and 9 as 0x04 0x01 only byte 12 decides; an unlisted value there gives no
    // family, and the later checks are not reached.
    if (b8 == 0x04 && b9 == 0x01) {
        switch (b12) {
        case 0x01:
            return QStringLiteral("MPEG");
        case 0x02:
            return QStringLiteral("DV");
        case 0x03:
            return QStringLiteral("Picture Coding");
        case 0x71:
            return QStringLiteral("VC-3");
        default:
            return QString();
        }
    }
    if (b8 == 0x04 && b9 == 0x02)
        return QStringLiteral("Audio");
    // Byte 8 as 0x0D gives this family whatever byte 9 holds, while 0x0E needs byte 9 to be 0x04.
    if ((b8 == 0x0E && b9 == 0x04) || b8 == 0x0D)
        return QStringLiteral("Avid");
    return QString();
}

} // namespace

// Returns an empty string for an empty label, the refined table name for a known one, and
// otherwise a text that carries the label's uppercase hex.
QString codecNameForEssenceLabel(const QByteArray& label, const QString& frameRate)
{
    if (label.isEmpty())
        return QString();

    const QHash<QByteArray, QString>& table = labelTable();
    const auto hit = table.constFind(label);
    if (hit != table.constEnd()) {
        // A volume's files mostly share a label and a rate: the name is made
        // once for a run of them, not with a few texts for every file.
        // QThreadStorage, not thread_local: see CONTRIBUTING.md.
        struct LastName
        {
            QByteArray label;
            QString frameRate;
            QString name;
        };
        // Each thread has its own LastName, so the cache needs no lock; it holds only the latest
        // label and rate, and a change in either rebuilds the name.
        static QThreadStorage<LastName> lastNames;
        LastName& last = lastNames.localData();
        // A default-constructed name is null, which marks a cache never filled; refineDnxName
        // never returns null here, since both its results come from non-empty literals.
        if (last.name.isNull() || last.label != label || last.frameRate != frameRate) {
            last.label = label;
            last.frameRate = frameRate;
            last.name = refineDnxName(hit.value(), frameRate);
        }
        return last.name;
    }

    // Example: a 16-byte label missing from the table whose bytes 8 and 9 are 0x04 0x02 yields
    // "Audio (unknown variant: " plus its 32 uppercase hex digits and ")".
    const QString hex = QString::fromLatin1(label.toHex().toUpper());
    const QString family = labelFamily(label);
    qCDebug(lcMxf) << "unrecognised essence label" << hex << "family:" << family;
    if (!family.isEmpty())
        return family + QLatin1String(" (unknown variant: ") + hex + QLatin1Char(')');
    // Reached when labelFamily returns empty, which includes every label shorter than 16 bytes.
    return QLatin1String("Unknown (") + hex + QLatin1Char(')');
}

// Formats a bit count: 10 gives "10-bit" and 0 gives "0-bit"; 254 is the one value shown as the
// word "Float" instead.
QString bitDepthText(unsigned bits)
{
    if (bits == 254)
        return QStringLiteral("Float");
    return QStringLiteral("%1-bit").arg(bits);
}
