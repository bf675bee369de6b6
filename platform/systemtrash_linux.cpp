#include "platform/systemtrash.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

#include <unistd.h>

namespace {

// A freedesktop trash: "files" holds the files, "info" one NAME.trashinfo per
// file NAME.
QString recordOf(const QFileInfo& trashed)
{
    if (trashed.absoluteDir().dirName() != QLatin1String("files"))
        return {};
    return trashed.absolutePath() + QStringLiteral("/../info/") + trashed.fileName() + QStringLiteral(".trashinfo");
}

QString existingAncestor(const QString& path)
{
    QFileInfo at(QFileInfo(path).absolutePath());
    while (!at.exists() && !at.isRoot())
        at = QFileInfo(at.absolutePath());
    return at.absoluteFilePath();
}

struct TrashFolder
{
    QString path;
    QString topDir; // what relative record paths start from; empty for the home trash
};

// The trashes a file of this volume can have gone to: the home trash (as Qt
// finds it) and the volume's own two kinds.
QList<TrashFolder> trashFoldersFor(const QString& originalPath)
{
    QList<TrashFolder> out;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        out.append({data + QStringLiteral("/Trash"), QString()});
    const QString top = QStorageInfo(existingAncestor(originalPath)).rootPath();
    if (!top.isEmpty()) {
        const QString base = top == QLatin1String("/") ? QString() : top;
        const QString uid = QString::number(::getuid());
        out.append({base + QStringLiteral("/.Trash/") + uid, top});
        out.append({base + QStringLiteral("/.Trash-") + uid, top});
    }
    return out;
}

} // namespace

QString trashRecordOf(const QString& trashedPath)
{
    return recordOf(QFileInfo(trashedPath));
}

QList<TrashedItem> findTrashedItems(const QString& originalPath, const QDateTime& notBefore)
{
    const QString wanted = QDir::cleanPath(QFileInfo(originalPath).absoluteFilePath());
    const qint64 notBeforeSecs = notBefore.isValid() ? notBefore.toSecsSinceEpoch() : 0;
    QList<QPair<qint64, TrashedItem>> found;
    for (const TrashFolder& trash : trashFoldersFor(originalPath)) {
        QDirIterator it(trash.path + QStringLiteral("/info"), {QStringLiteral("*.trashinfo")},
                        QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            const QString record = it.next();
            QFile file(record);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            QString path;
            QDateTime deleted;
            for (const QByteArray& raw : file.readAll().split('\n')) {
                const QByteArray line = raw.trimmed();
                if (line.startsWith("Path="))
                    path = QUrl::fromPercentEncoding(line.mid(5));
                else if (line.startsWith("DeletionDate="))
                    deleted = QDateTime::fromString(QString::fromLatin1(line.mid(13)), Qt::ISODate);
            }
            const QString name = it.fileName().chopped(int(qstrlen(".trashinfo")));
            if (path.isEmpty() && !deleted.isValid()) {
                // Qt writes the record's lines only after the file is in:
                // killed in between, the record is empty. It can then only be
                // told by the trashed file's name and the record's time.
                const QString own = QFileInfo(wanted).fileName();
                static const QRegularExpression taken(QStringLiteral("^-\\d{4,}$"));
                const bool sameName = name == own || (name.startsWith(own) && taken.match(name.mid(own.size())).hasMatch());
                const QDateTime written = QFileInfo(record).lastModified();
                if (sameName && written.toSecsSinceEpoch() >= notBeforeSecs)
                    found.append({written.toSecsSinceEpoch(),
                                  {QDir::cleanPath(trash.path + QStringLiteral("/files/") + name), record}});
                continue;
            }
            if (path.isEmpty() || !deleted.isValid())
                continue;
            if (QDir::isRelativePath(path)) {
                if (trash.topDir.isEmpty())
                    continue;
                path = trash.topDir + QLatin1Char('/') + path;
            }
            if (QDir::cleanPath(path) != wanted || deleted.toSecsSinceEpoch() < notBeforeSecs)
                continue;
            found.append({deleted.toSecsSinceEpoch(),
                          {QDir::cleanPath(trash.path + QStringLiteral("/files/") + name), record}});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<TrashedItem> out;
    for (const auto& entry : found)
        out.append(entry.second);
    return out;
}
