/*
 * Converts 32-byte UMIDs to and from dotted lower-case hex text, and gives a UMID text with part
 * of its material number in the other byte order. umidToText writes exactly the text that
 * umidFromText reads back. umidAlternateByteOrder parses more loosely, then formats through
 * umidToText, so its result is always the dotted lower-case form.
 */
#include "readers/umid.h"

#include <utility>

namespace {

constexpr int UmidBytes = umidByteCount;

// Accepts either case, unlike the lower-case-only decoder in umidFromText; -1 marks a character
// that is not a hex digit.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString umidToText(const uchar* bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    // 32 bytes give 64 digits plus three dots, 67 characters, and the loop overwrites all of them.
    QString text(UmidBytes * 2 + 3, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < UmidBytes; ++i) {
        // A dot goes before bytes 8, 16 and 24, so byte 0x3A at index 8 appends ".3a".
        if (i == 8 || i == 16 || i == 24)
            *out++ = QLatin1Char('.');
        *out++ = QLatin1Char(digits[bytes[i] >> 4]);
        *out++ = QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return text;
}

QString umidToText(const QByteArray& bytes)
{
    if (bytes.size() < UmidBytes)
        return QString();
    return umidToText(reinterpret_cast<const uchar*>(bytes.constData()));
}

bool umidFromText(QStringView text, uchar* bytes)
{
    if (text.size() != UmidBytes * 2 + 3)
        return false;
    const auto digit = [](char16_t c) {
        if (c >= u'0' && c <= u'9')
            return int(c - u'0');
        if (c >= u'a' && c <= u'f')
            return int(c - u'a' + 10);
        return -1;
    };
    qsizetype at = 0;
    for (int i = 0; i < UmidBytes; ++i) {
        if (i == 8 || i == 16 || i == 24) {
            if (text[at++] != u'.')
                return false;
        }
        const int hi = digit(text[at++].unicode());
        const int lo = digit(text[at++].unicode());
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = uchar(hi << 4 | lo);
    }
    return true;
}

QString umidAlternateByteOrder(const QString& umidText)
{
    if (umidText.isEmpty())
        return QString();

    QString digits = umidText;
    // Dots are dropped wherever they stand, so only the count of 64 digits is checked; an
    // upper-case text passes here even though umidFromText refuses it.
    digits.remove(QLatin1Char('.'));
    if (digits.size() != UmidBytes * 2)
        return QString();

    // Every character is checked: a hex decoder that skips junk would turn
    // 63 digits and one stray character into a plausible 32-byte id.
    uchar bytes[UmidBytes];
    for (int i = 0; i < UmidBytes; ++i) {
        const int hi = hexValue(digits.at(2 * i));
        const int lo = hexValue(digits.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            return QString();
        bytes[i] = uchar(hi << 4 | lo);
    }

    // Reverses bytes 16 to 19 and swaps 20 with 21 and 22 with 23: 01 02 03 04 at 16..19 become 04
    // 03 02 01.
    std::swap(bytes[16], bytes[19]);
    std::swap(bytes[17], bytes[18]);
    std::swap(bytes[20], bytes[21]);
    std::swap(bytes[22], bytes[23]);
    return umidToText(bytes);
}
