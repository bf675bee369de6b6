#include "platform/filenamecodec.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>

bool nameBytesRoundTrip(const QByteArray& nameBytes)
{
    // Plain ASCII, nearly every media name, always comes back as it was.
    bool ascii = true;
    for (const char c : nameBytes) {
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return true;
    return QFile::encodeName(QFile::decodeName(nameBytes)) == nameBytes;
}

namespace {

// Whether a name in `folder` that is not `component`'s own bytes reads as
// `component`: the lossy reading of a name that is not UTF-8.
bool hasLossyTwin(const QString& folder, const QString& component)
{
    const QByteArray own = QFile::encodeName(component);
    DIR* dir = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral("/") : folder).constData());
    if (!dir)
        return false;
    bool twin = false;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != own && !nameBytesRoundTrip(name) && QFile::decodeName(name) == component) {
            twin = true;
            break;
        }
    }
    ::closedir(dir);
    return twin;
}

} // namespace

bool pathRoundTrips(const QString& path)
{
    if (QFile::decodeName(QFile::encodeName(path)) != path)
        return false;
    // Only a text holding the replacement character can be a lossy reading;
    // everything else names its bytes exactly.
    if (!path.contains(QChar::ReplacementCharacter))
        return true;
    const QStringList parts = path.split(QLatin1Char('/'));
    QString folder;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const QString parent = i == 0 ? QStringLiteral(".") : folder;
        if (!part.isEmpty() && part.contains(QChar::ReplacementCharacter) && hasLossyTwin(parent, part))
            return false;
        folder = i == 0 ? part : folder + QLatin1Char('/') + part;
    }
    return true;
}
