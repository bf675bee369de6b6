#include "platform/fileidentity.h"

#include <QHashFunctions>
#include <QStringList>

QString FileIdentity::toString() const
{
    if (!valid)
        return QString();
    return QString::number(volume, 16) + QLatin1Char(':') + QString::number(file, 16);
}

FileIdentity FileIdentity::fromString(const QString& text)
{
    FileIdentity identity;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == text.size() - 1 || text.size() > 33)
        return identity;
    bool okVolume = false;
    bool okFile = false;
    const quint64 volume = text.left(colon).toULongLong(&okVolume, 16);
    const quint64 file = text.mid(colon + 1).toULongLong(&okFile, 16);
    if (!okVolume || !okFile || text != QString::number(volume, 16) + QLatin1Char(':') + QString::number(file, 16))
        return identity;
    identity.volume = volume;
    identity.file = file;
    identity.valid = true;
    return identity;
}

size_t qHash(const FileIdentity& identity, size_t seed)
{
    return qHashMulti(seed, identity.volume, identity.file, identity.valid);
}
