#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The bytes of a UMID.
inline constexpr int umidByteCount = 32;

// Dotted lower-case hex text of a 32-byte UMID: four groups of 16 digits
// joined by "." (67 characters). The caller guarantees 32 readable bytes.
QString umidToText(const uchar* bytes);

// Dotted text of the first 32 bytes; empty when fewer than 32 are given.
QString umidToText(const QByteArray& bytes);

// The 32 bytes of a text as umidToText writes it (lower-case digits, dots
// between the four groups); false, with `bytes` undefined, for any other text.
bool umidFromText(QStringView text, uchar* bytes);

// The same UMID with the first three fields of its material number in the
// other (GUID) byte order; empty when the input is not a UMID text.
QString umidAlternateByteOrder(const QString& umidText);
