#include "platform/systemtrash.h"

#include "platform/removefile.h"
#include "platform/renamenoreplace.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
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

// The trash folder Qt 6.4's move to the trash chooses for `sourcePath`, made
// as it makes it: the volume's "$topdir/.Trash/$uid" (when ".Trash" is a
// sticky folder, not a link), else "$topdir/.Trash-$uid", for a file off the
// home volume; else the home trash. Empty where Qt would end up with none
// (it then works in the current folder).
QString qtTrashLocation(const QString& sourcePath)
{
    auto makeTrashDir = [](const QDir& topDir, const QString& trashDir) -> QString {
        const QString target = topDir.filePath(trashDir);
        if (topDir.mkdir(trashDir))
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return QFileInfo(target).isDir() ? target : QString();
    };
    auto isSticky = [](const QFileInfo& info) {
        struct stat st;
        return ::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0 && (st.st_mode & S_ISVTX);
    };
    QString trash;
    const QStorageInfo sourceStorage(sourcePath);
    const QStorageInfo homeStorage(QDir::home());
    if (sourceStorage != homeStorage) {
        const QString userId = QString::number(::getuid());
        QDir topDir(sourceStorage.rootPath());
        if (topDir.cd(QStringLiteral(".Trash"))) {
            const QFileInfo trashInfo(topDir.path());
            if (!trashInfo.isSymLink() && isSticky(trashInfo) && trashInfo.isDir())
                trash = makeTrashDir(topDir, userId);
        }
        if (trash.isEmpty())
            trash = makeTrashDir(QDir(sourceStorage.rootPath()), QStringLiteral(".Trash-") + userId);
    }
    if (trash.isEmpty())
        trash = makeTrashDir(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)),
                             QStringLiteral("Trash"));
    return trash;
}

// The "Path=" value of a trash record taken as written, without decoding:
// everything from the key up to the "DeletionDate=" line that Qt writes
// last, line breaks included. Empty when the
// record has no such key.
QString pathWrittenAsIs(const QByteArray& content)
{
    qsizetype start = content.startsWith("Path=") ? 0 : content.indexOf("\nPath=");
    if (start < 0)
        return {};
    start += content.at(start) == '\n' ? 6 : 5;
    qsizetype end = content.lastIndexOf("\nDeletionDate=");
    if (end < start) {
        // Another writer's order: the value is one (encoded) line.
        end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
    }
    return QString::fromUtf8(content.mid(start, end - start));
}

} // namespace

bool sendToSystemTrash(const QString& path, QString* location)
{
    const QFileInfo source(path);
    if (!source.exists() || source.isDir())
        return QFile::moveToTrash(path, location);
    const QString sourcePath = source.absoluteFilePath();
    const QDir trashDir(qtTrashLocation(sourcePath));
    // No trash folder: Qt's own fallback, which the caller knows.
    if (!trashDir.exists())
        return QFile::moveToTrash(path, location);
    trashDir.mkdir(QStringLiteral("files"));
    trashDir.mkdir(QStringLiteral("info"));
    if (!trashDir.exists(QStringLiteral("files")) || !trashDir.exists(QStringLiteral("info")))
        return false;
    const QString filesDir = trashDir.filePath(QStringLiteral("files"));
    const QString infoDir = trashDir.filePath(QStringLiteral("info"));

    // The names Qt's move takes, in its order (systemTrashCanTake tries the
    // first of them): a record made new claims the name.
    const QString trashedName = source.fileName();
    int counter = 0;
    auto nextName = [&trashedName, &counter] {
        return QString::asprintf("/%ls-%04d", qUtf16Printable(trashedName), ++counter);
    };
    QString unique = QLatin1Char('/') + trashedName;
    QString record;
    int fd = -1;
    for (int attempt = 0; attempt < 100000 && fd < 0; ++attempt) {
        while (QFile::exists(filesDir + unique)) {
            ++counter;
            unique = nextName();
        }
        record = infoDir + unique + QStringLiteral(".trashinfo");
        fd = ::open(QFile::encodeName(record).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST)
                return false;
            unique = nextName();
        }
    }
    if (fd < 0)
        return false;
    struct stat made = {};
    const bool known = ::fstat(fd, &made) == 0;
    const QString target = filesDir + unique;
    if (!renameNoReplace(sourcePath, target)) {
        ::close(fd);
        // Removed only while it is still the record made here.
        struct stat now;
        if (known && ::lstat(QFile::encodeName(record).constData(), &now) == 0 && now.st_dev == made.st_dev
            && now.st_ino == made.st_ino)
            removeFile(record);
        return false;
    }
    // The record as the freedesktop trash has it: the absolute path
    // URL-escaped byte by byte but for its slashes (RFC 2396), so that "%A1"
    // in a name is read back as those three characters and a line break in a
    // name stays on the record's one line; the time local, to the second.
    // Killed before these lines are written, the record is left empty, as Qt
    // leaves it; findTrashedItems knows that form too.
    const QByteArray content = "[Trash Info]\nPath=" + QFile::encodeName(sourcePath).toPercentEncoding("/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
        + "\n";
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += qsizetype(n);
    }
    ::close(fd);
    // The file is in the trash either way; a record cut short still leads
    // to it by its name.
    *location = target;
    return true;
}

bool systemTrashCanTake(const QString& path)
{
    const QFileInfo source(path);
    if (!source.exists())
        return true; // the move fails at once
    const QString sourcePath = source.absoluteFilePath();
    const QDir trashDir(qtTrashLocation(sourcePath));
    if (!trashDir.exists())
        return true;
    trashDir.mkdir(QStringLiteral("files"));
    trashDir.mkdir(QStringLiteral("info"));
    if (!trashDir.exists(QStringLiteral("files")) || !trashDir.exists(QStringLiteral("info")))
        return true; // the move gives up before its loop
    const QString filesDir = trashDir.filePath(QStringLiteral("files"));
    const QString infoDir = trashDir.filePath(QStringLiteral("info"));

    // The names the move tries, in its order: it takes the first record name
    // it can create new, and tries the next one whatever the reason a
    // creation failed. Only "exists" leads anywhere.
    const QString trashedName = source.isDir() ? QDir(sourcePath).dirName() : source.fileName();
    int counter = 0;
    auto nextName = [&trashedName, &counter] {
        return QString::asprintf("/%ls-%04d", qUtf16Printable(trashedName), ++counter);
    };
    QString unique = QLatin1Char('/') + trashedName;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        while (QFile::exists(filesDir + unique)) {
            ++counter;
            unique = nextName();
        }
        const QString record = infoDir + unique + QStringLiteral(".trashinfo");
        const QByteArray encoded = QFile::encodeName(record);
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat made;
            const bool known = ::fstat(fd, &made) == 0;
            ::close(fd);
            // Removed only while it is still the one made here.
            struct stat now;
            if (known && ::lstat(encoded.constData(), &now) == 0 && now.st_dev == made.st_dev
                && now.st_ino == made.st_ino)
                removeFile(record);
            return true;
        }
        if (errno != EEXIST)
            return false;
        unique = nextName();
    }
    return false;
}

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
            const QByteArray content = file.readAll();
            QString path;
            QDateTime deleted;
            for (const QByteArray& raw : content.split('\n')) {
                const QByteArray line = raw.trimmed();
                if (line.startsWith("Path="))
                    path = QUrl::fromPercentEncoding(line.mid(5));
                else if (line.startsWith("DeletionDate="))
                    deleted = QDateTime::fromString(QString::fromLatin1(line.mid(13)), Qt::ISODate);
            }
            // Qt 6.4 writes the path as it is, without percent-encoding: a
            // name with "%" then reads as another name, and one with a line
            // break runs over several lines. Its records are matched in that
            // form as well.
            const QString writtenAsIs = pathWrittenAsIs(content);
            const QString name = it.fileName().chopped(int(qstrlen(".trashinfo")));
            if (path.isEmpty() && !deleted.isValid()) {
                // Qt writes the record's lines only after the file is in:
                // killed in between, the record is empty. It can then only be
                // told by the trashed file's name and the record's time.
                const QString own = QFileInfo(wanted).fileName();
                // The name Qt gives when the file's own is taken: "-" and
                // four digits or more after it (read by hand: the delete run
                // calls this on its thread, see CONTRIBUTING.md).
                const auto takenSuffix = [](QStringView rest) {
                    return rest.size() >= 5 && rest.front() == u'-'
                        && std::all_of(rest.begin() + 1, rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
                };
                const bool sameName =
                    name == own || (name.startsWith(own) && takenSuffix(QStringView(name).mid(own.size())));
                const QDateTime written = QFileInfo(record).lastModified();
                if (sameName && written.toSecsSinceEpoch() >= notBeforeSecs)
                    found.append({written.toSecsSinceEpoch(),
                                  {QDir::cleanPath(trash.path + QStringLiteral("/files/") + name), record}});
                continue;
            }
            if ((path.isEmpty() && writtenAsIs.isEmpty()) || !deleted.isValid())
                continue;
            auto names = [&](QString candidate) {
                if (candidate.isEmpty())
                    return false;
                if (QDir::isRelativePath(candidate)) {
                    if (trash.topDir.isEmpty())
                        return false;
                    candidate = trash.topDir + QLatin1Char('/') + candidate;
                }
                return QDir::cleanPath(candidate) == wanted;
            };
            if (!(names(path) || names(writtenAsIs)) || deleted.toSecsSinceEpoch() < notBeforeSecs)
                continue;
            found.append(
                {deleted.toSecsSinceEpoch(), {QDir::cleanPath(trash.path + QStringLiteral("/files/") + name), record}});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<TrashedItem> out;
    for (const auto& entry : found)
        out.append(entry.second);
    return out;
}
