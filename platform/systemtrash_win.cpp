#include "platform/systemtrash.h"

#include "platform/volumeroot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QtEndian>

#include <algorithm>
#include <vector>

#include <windows.h>
#include <sddl.h>

namespace {

// The Recycle Bin keeps each file as $R<id><ext> beside a record $I<id><ext>
// that holds its original path, size and deletion time.
QString recordOf(const QFileInfo& trashed)
{
    const QString name = trashed.fileName();
    if (!name.startsWith(QLatin1String("$R"), Qt::CaseInsensitive))
        return {};
    return trashed.absolutePath() + QStringLiteral("/$I") + name.mid(2);
}

QString existingAncestor(const QString& path)
{
    QFileInfo at(QFileInfo(path).absolutePath());
    while (!at.exists() && !at.isRoot())
        at = QFileInfo(at.absolutePath());
    return at.absoluteFilePath();
}

QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    QString sid;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(user->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

struct Record
{
    QString originalPath;
    QDateTime deleted;
};

// Version 1 (Vista to 8.1): 8 bytes version, 8 size, 8 FILETIME, then the
// path in 260 UTF-16 units. Version 2 (10 on): the same three fields, a
// 4-byte length in UTF-16 units with the terminating null, then the path.
bool readRecord(const QString& path, Record* out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(64 * 1024);
    if (data.size() < 28)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const qint64 version = qFromLittleEndian<qint64>(bytes);
    const quint64 fileTime = qFromLittleEndian<quint64>(bytes + 16);
    qsizetype offset = 0;
    qsizetype units = 0;
    if (version == 1) {
        offset = 24;
        units = 260;
    } else if (version == 2) {
        offset = 28;
        units = qsizetype(qFromLittleEndian<quint32>(bytes + 24));
    } else {
        return false;
    }
    units = std::min<qsizetype>(units, (data.size() - offset) / 2);
    QString original;
    original.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = qFromLittleEndian<quint16>(bytes + offset + 2 * i);
        if (unit == 0)
            break;
        original.append(QChar(unit));
    }
    if (original.isEmpty())
        return false;
    // FILETIME counts 100 ns intervals from 1601-01-01 UTC.
    constexpr qint64 epochDifferenceMs = 11644473600000LL;
    out->originalPath = QDir::fromNativeSeparators(original);
    out->deleted = QDateTime::fromMSecsSinceEpoch(qint64(fileTime / 10000) - epochDifferenceMs, QTimeZone::utc());
    return true;
}

} // namespace

QString trashRecordOf(const QString& trashedPath)
{
    return recordOf(QFileInfo(trashedPath));
}

QList<TrashedItem> findTrashedItems(const QString& originalPath, const QDateTime& notBefore)
{
    QList<TrashedItem> out;
    const QString root = volumeRootPath(existingAncestor(originalPath));
    const QString sid = currentUserSid();
    if (root.isEmpty() || sid.isEmpty())
        return out;
    const QString bin = QDir(root).filePath(QStringLiteral("$Recycle.Bin/") + sid);
    const QString wanted = QDir::cleanPath(QFileInfo(originalPath).absoluteFilePath());
    const qint64 notBeforeSecs = notBefore.isValid() ? notBefore.toSecsSinceEpoch() : 0;
    QList<QPair<qint64, TrashedItem>> found;
    QDirIterator it(bin, {QStringLiteral("$I*")}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString record = it.next();
        Record read;
        if (!readRecord(record, &read))
            continue;
        if (QDir::cleanPath(read.originalPath).compare(wanted, Qt::CaseInsensitive) != 0
            || read.deleted.toSecsSinceEpoch() < notBeforeSecs)
            continue;
        found.append({read.deleted.toSecsSinceEpoch(), {bin + QStringLiteral("/$R") + it.fileName().mid(2), record}});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : found)
        out.append(entry.second);
    return out;
}

bool systemTrashCanTake(const QString&)
{
    // The recycle bin is the shell's: no retrying loop of Qt's stands in the way.
    return true;
}

bool sendToSystemTrash(const QString& path, QString* location)
{
    return QFile::moveToTrash(path, location);
}
