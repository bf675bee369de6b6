/*
 * Turns a FileIdentity into the journal text "volume:file@durableVolume" and back, matches
 * recorded identities by durable volume, and hashes them. toString builds the file part with
 * filePart; fromString splits at the colon and '@', reads each field with parseHex, then rebuilds
 * the text and refuses any input that differs, so each form has one accepted spelling.
 */
#include "platform/fileidentity.h"

#include <QHashFunctions>
#include <QStringList>

namespace {

// A 64-bit ID prints bare; a 128-bit one prints its high half, then the low half padded to 16
// digits, e.g. high 1 and low ff give 1, fourteen zeros, ff.
QString filePart(const FileIdentity& identity)
{
    if (identity.fileHigh == 0)
        return QString::number(identity.file, 16);
    return QString::number(identity.fileHigh, 16)
        + QString::number(identity.file, 16).rightJustified(16, QLatin1Char('0'));
}

// An empty field or more than 16 digits is refused, even when leading zeros would make the value
// fit.
bool parseHex(const QString& text, quint64* value)
{
    if (text.isEmpty() || text.size() > 16)
        return false;
    bool ok = false;
    *value = text.toULongLong(&ok, 16);
    return ok;
}

} // namespace

// The mounted volume number is not compared, so a volume remounted on another device still matches
// by its durable id; a legacy record never matches.
bool FileIdentity::isDurablyThe(const FileIdentity& recorded) const
{
    return durable() && recorded.durable() && !recorded.legacy && durableVolume == recorded.durableVolume
        && file == recorded.file && fileHigh == recorded.fileHigh;
}

QString FileIdentity::toString() const
{
    if (!valid)
        return QString();
    return QString::number(volume, 16) + QLatin1Char(':') + filePart(*this) + QLatin1Char('@')
        + QString::number(durableVolume, 16);
}

FileIdentity FileIdentity::fromString(const QString& text)
{
    FileIdentity identity;
    if (text.size() > 72)
        return identity;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    // Without '@' the text is the older form, its file part running to the end.
    const bool legacy = at < 0;
    const QString fileText = text.mid(colon + 1, legacy ? -1 : at - colon - 1);
    quint64 volume = 0;
    quint64 file = 0;
    quint64 fileHigh = 0;
    quint64 durableVolume = 0;
    // colon <= 0 also refuses a missing colon (-1) and an empty volume part.
    if (colon <= 0 || !parseHex(text.left(colon), &volume) || fileText.isEmpty() || fileText.size() > 32)
        return identity;
    // More than 16 digits is a 128-bit ID: the last 16 are the low half, the rest the high half;
    // the legacy form never holds one.
    if (fileText.size() > 16) {
        if (legacy || !parseHex(fileText.left(fileText.size() - 16), &fileHigh) || !parseHex(fileText.right(16), &file))
            return identity;
    } else if (!parseHex(fileText, &file)) {
        return identity;
    }
    if (!legacy && !parseHex(text.mid(at + 1), &durableVolume))
        return identity;
    identity.volume = volume;
    identity.file = file;
    identity.fileHigh = fileHigh;
    identity.durableVolume = durableVolume;
    identity.legacy = legacy;
    identity.valid = true;
    // Only the one spelling of each form is taken.
    const QString canonical =
        legacy ? QString::number(volume, 16) + QLatin1Char(':') + QString::number(file, 16) : identity.toString();
    if (text != canonical)
        return FileIdentity();
    return identity;
}

// Hashes the fields operator== compares, plus valid, so equal identities hash alike; durableVolume
// and legacy are left out as equality ignores them.
size_t qHash(const FileIdentity& identity, size_t seed)
{
    return qHashMulti(seed, identity.volume, identity.file, identity.fileHigh, identity.valid);
}
