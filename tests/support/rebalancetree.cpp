/*
 * Writes the files of a RebalanceTree under the volume's MXF folder and records a MediaFile for
 * each listed one. One serial counter numbers every generated name, and addClip and addUnlisted
 * share it, so generated names never repeat within a tree. addFile takes its name as given and
 * uses the current serial only for content. snapshot is static and reads any tree back as a map
 * from relative path to the SHA-256 of the content.
 */
#include "tests/support/rebalancetree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

RebalanceTree::RebalanceTree(const QString& volumeRoot, bool withContent)
    : root(volumeRoot)
    , withContent(withContent)
{
    // Made at once, so a tree that holds no files still has its MXF folder.
    QDir().mkpath(mxfRoot());
}

QString RebalanceTree::masterMobIdOf(const QString& clip)
{
    if (clip.isEmpty())
        return QString();
    // SHA-256 gives 64 hex digits, which are cut into four groups of 16 joined by dots. The same
    // clip always gets the same id, and an empty clip gets none.
    const QByteArray digest = QCryptographicHash::hash(clip.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.mid(0, 16) + '.' + digest.mid(16, 16) + '.' + digest.mid(32, 16) + '.'
                               + digest.mid(48, 16));
}

void RebalanceTree::addFolder(const QString& folder)
{
    QDir().mkpath(folderPath(folder));
}

QString RebalanceTree::writeFile(const QString& folder, const QString& name)
{
    addFolder(folder);
    const QString path = folderPath(folder) + QLatin1Char('/') + name;
    QFile file(path);
    // NewOnly makes a second file of the same name in a folder end the run instead of overwriting
    // the first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        qFatal("cannot create %s", qPrintable(path));
    if (withContent)
        file.write(name.toUtf8() + QByteArray::number(serial));
    return path;
}

void RebalanceTree::addFile(const QString& folder, const QString& name, const QString& clip, bool listed)
{
    const QString path = writeFile(folder, name);
    if (!listed)
        return;
    MediaFile file;
    file.filePath = path;
    file.fileName = name;
    file.folder = folder;
    file.masterMobId = masterMobIdOf(clip);
    // The QFile in writeFile closed when that call returned, so this size counts the bytes
    // written.
    file.sizeBytes = QFileInfo(path).size();
    file.volumeRoot = root;
    // Takes the last part of the root, so a root ending in /Vol gives Vol.
    file.volumeName = QFileInfo(root).fileName();
    files.append(file);
}

void RebalanceTree::addClip(const QString& folder, const QString& clip, int count, const QString& extension)
{
    for (int i = 0; i < count; ++i) {
        // The serial goes up before use, so the first file is numbered 1. Clip A with .mxf gives
        // A0000001.mxf, and an empty clip gives lone0000001.mxf.
        ++serial;
        addFile(folder,
                QStringLiteral("%1%2%3")
                    .arg(clip.isEmpty() ? QStringLiteral("lone") : clip)
                    .arg(serial, 7, 10, QLatin1Char('0'))
                    .arg(extension),
                clip);
    }
}

void RebalanceTree::addLone(const QString& folder, int count)
{
    addClip(folder, QString(), count);
}

void RebalanceTree::addUnlisted(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        ++serial;
        writeFile(folder, QStringLiteral("unlisted%1.mxf").arg(serial, 7, 10, QLatin1Char('0')));
    }
}

QHash<QString, QByteArray> RebalanceTree::snapshot(const QString& mxfRoot)
{
    QHash<QString, QByteArray> result;
    // Hidden and system files are included, so leftovers whose names start with a dot appear in
    // the snapshot.
    QDirIterator it(mxfRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(mxfRoot);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray hash;
        // A file that cannot be opened maps to an empty hash and is not left out.
        if (file.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        result.insert(base.relativeFilePath(path), hash);
    }
    return result;
}
