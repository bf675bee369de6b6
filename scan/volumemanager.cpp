/*
 * Builds the list of volumes offered for scanning from the mounted storage and from local folders,
 * and watches that list for changes. buildVolumeList drops mounts that are not ready, repeated,
 * too small or on the system drive, names the rest, adds local folders that hold the media-files
 * folder, and sorts the result. VolumeManager runs the listing on a QtConcurrent thread on each
 * timer tick. onPollFinished stores the result and emits volumesChanged only when the name, root,
 * kind or media presence of some entry differs. Test hooks can replace the whole machine listing
 * or only the lister that polls use.
 */
#include "scan/volumemanager.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "core/avidnames.h"
#include "core/logcategories.h"
#include "platform/publicavidfolders.h"

#include <algorithm>

// Sizes are read only for valid storage, so an invalid one keeps the sizes that MountedVolume
// starts with.
MountedVolume mountedVolumeFrom(const QStorageInfo& storage)
{
    MountedVolume mount;
    mount.rootPath = storage.rootPath();
    mount.displayName = storage.displayName();
    mount.name = storage.name();
    mount.fileSystemType = storage.fileSystemType();
    mount.valid = storage.isValid();
    mount.ready = storage.isReady();
    if (mount.valid) {
        mount.bytesTotal = storage.bytesTotal();
        mount.bytesAvailable = storage.bytesAvailable();
    }
    return mount;
}

bool volumeLargeEnough(qint64 totalBytes)
{
    // A volume of exactly minVolumeBytes passes.
    return totalBytes >= minVolumeBytes;
}

bool isSystemVolumeRoot(const QString& rootPath, const QString& systemDrive)
{
    // The empty check is needed because every string starts with an empty one, so every root would
    // count as the system drive. The match ignores case, so with "C:" both "C:/" and "c:/data" are
    // skipped.
    return !systemDrive.isEmpty() && rootPath.startsWith(systemDrive, Qt::CaseInsensitive);
}

QString volumeKindOf(const QString& name, const QString& rootPath, const QByteArray& fileSystemType,
                     bool (*isRemote)(const QString&))
{
    // The type is lowercased, so the file-system type matches whatever its case. A type match or a
    // name match decides the kind before any network test.
    const QString type = QString::fromLatin1(fileSystemType).toLower();
    if (type == QLatin1String("avidfos") || type == QLatin1String("avidfs")
        || name.toUpper().contains(QLatin1String("NEXIS")))
        return QStringLiteral("Nexis");
    // A network root, as the system (\\server\share) or Qt (//server/share) writes it,
    // is not asked: an unreachable server could stall the listing.
    if (rootPath.startsWith(QLatin1String("\\\\")) || rootPath.startsWith(QLatin1String("//")))
        return QStringLiteral("Network");
    // isRemote may be null. It is asked only after the prefix tests, so a server-style root never
    // reaches it.
    if (isRemote && isRemote(rootPath))
        return QStringLiteral("Network");
    return QStringLiteral("Internal");
}

QString volumeKind(const QString& name, const QString& rootPath, const QStorageInfo& storage)
{
    return volumeKindOf(name, rootPath, storage.fileSystemType());
}

VolumeInfo makeVolumeInfo(const QString& name, const QString& rootPath, const MountedVolume& mount)
{
    VolumeInfo info;
    info.name = name;
    info.rootPath = rootPath;
    if (mount.valid) {
        info.totalBytes = mount.bytesTotal;
        // Used space is total minus the bytes available to this user, so space reserved for others
        // counts as used.
        info.usedBytes = mount.bytesTotal - mount.bytesAvailable;
    }
    info.kind = volumeKindOf(name, rootPath, mount.fileSystemType);
    // Touches the disk: this checks whether the media-files folder exists directly under the root.
    info.hasAvidMediaFiles = rootHasAvidMediaFiles(rootPath);
    return info;
}

VolumeInfo makeVolumeInfo(const QString& name, const QString& rootPath, const QStorageInfo& storage)
{
    return makeVolumeInfo(name, rootPath, mountedVolumeFrom(storage));
}

bool rootHasAvidMediaFiles(const QString& rootPath)
{
    return QDir(rootPath).exists(avidMediaFilesFolderName);
}

QStringList localAvidFolders()
{
    // These are only candidates; buildVolumeList keeps the ones that exist as folders and hold the
    // media-files folder.
    QStringList folders = publicAvidFolders();
    folders << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
            + QStringLiteral("/Avid MediaComposer");
    return folders;
}

bool volumeLess(const VolumeInfo& a, const VolumeInfo& b)
{
    // Volumes with the media folder come first, and ties go by lowercased name, so "b" sorts
    // before "C".
    if (a.hasAvidMediaFiles != b.hasAvidMediaFiles)
        return a.hasAvidMediaFiles;
    return a.name.toLower() < b.name.toLower();
}

QList<VolumeInfo> buildVolumeList(const QList<MountedVolume>& mounts, const QString& systemDrive,
                                  const QStringList& localFolders)
{
    QList<VolumeInfo> result;
    QSet<QString> seen;
    for (const MountedVolume& mount : mounts) {
        if (!mount.valid || !mount.ready)
            continue;
        const QString& root = mount.rootPath;
        if (seen.contains(root))
            continue;
        // The root is marked as seen before the size and system checks, so a later mount with the
        // same root is skipped even when the first one was dropped.
        seen.insert(root);
        if (!volumeLargeEnough(mount.bytesTotal))
            continue;
        if (isSystemVolumeRoot(root, systemDrive))
            continue;
        // The name falls back from the display name to the name, then to the root path itself.
        QString name = mount.displayName;
        if (name.isEmpty())
            name = mount.name;
        if (name.isEmpty())
            name = root;
        result.append(makeVolumeInfo(name, root, mount));
    }

    for (const QString& folder : localFolders) {
        // The seen test compares exact path text, so a local folder is skipped only when it equals
        // a root listed before it.
        if (!QFileInfo(folder).isDir() || seen.contains(folder) || !rootHasAvidMediaFiles(folder))
            continue;
        seen.insert(folder);
        // The folder's own last path component is its name, and QStorageInfo of the folder gives
        // the sizes of the volume that holds it.
        result.append(makeVolumeInfo(QDir(folder).dirName(), folder, QStorageInfo(folder)));
    }

    // The stable sort keeps the mount order among entries whose keys compare equal.
    std::stable_sort(result.begin(), result.end(), volumeLess);
    return result;
}

bool sameVolumes(const QList<VolumeInfo>& a, const QList<VolumeInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const VolumeInfo& x = a.at(i);
        const VolumeInfo& y = b.at(i);
        // Sizes are not compared, so a change in free space alone is never a change. Order does
        // matter, since entries are compared position by position.
        if (x.name != y.name || x.rootPath != y.rootPath || x.hasAvidMediaFiles != y.hasAvidMediaFiles
            || x.kind != y.kind)
            return false;
    }
    return true;
}

VolumeManager::VolumeManager(QObject* parent)
    : QObject(parent)
    , pollTimer(this)
    , pollWatcher(this)
{
    connect(&pollTimer, &QTimer::timeout, this, &VolumeManager::pollVolumes);
    connect(&pollWatcher, &QFutureWatcherBase::finished, this, &VolumeManager::onPollFinished);
}

VolumeManager::~VolumeManager()
{
    // The poll's task still reports into the watcher's future.
    if (pollWatcher.isRunning())
        pollWatcher.waitForFinished();
}

namespace {

QMutex machineListerMutex;
std::function<QList<VolumeInfo>()> machineLister;

} // namespace

void VolumeManager::setMachineListerForTesting(std::function<QList<VolumeInfo>()> lister)
{
    const QMutexLocker locker(&machineListerMutex);
    machineLister = std::move(lister);
}

QList<VolumeInfo> VolumeManager::listVolumes()
{
    std::function<QList<VolumeInfo>()> replaced;
    {
        const QMutexLocker locker(&machineListerMutex);
        // The lister is copied under the lock and called outside it, so a slow test lister does
        // not block a call that sets a new one.
        replaced = machineLister;
    }
    if (replaced)
        return replaced();
    QList<MountedVolume> mounts;
    const QList<QStorageInfo> mounted = QStorageInfo::mountedVolumes();
    mounts.reserve(mounted.size());
    for (const QStorageInfo& storage : mounted)
        mounts.append(mountedVolumeFrom(storage));
    // Where SystemDrive is unset the text is empty, and no mount is dropped as the system volume.
    return buildVolumeList(mounts, qEnvironmentVariable("SystemDrive"), localAvidFolders());
}

QStringList VolumeManager::volumeRootPaths() const
{
    // An empty stored list, whether nothing has been polled yet or no volume was found, makes this
    // list the machine now, on the calling thread.
    const QList<VolumeInfo> list = volumes.isEmpty() ? listVolumes() : volumes;
    QStringList roots;
    roots.reserve(list.size());
    for (const VolumeInfo& volume : list)
        roots.append(volume.rootPath);
    return roots;
}

void VolumeManager::setPaused(bool p)
{
    const bool was = paused;
    paused = p;
    // A poll starts at once only when going from paused to unpaused; setting the same value again
    // does nothing more.
    if (was && !p)
        pollVolumes();
}

void VolumeManager::startMonitoring(int ms)
{
    qCDebug(lcVolume) << "monitoring volumes, polling every" << ms << "ms";
    pollTimer.start(ms);
}

void VolumeManager::setListerForTesting(std::function<QList<VolumeInfo>()> newLister)
{
    lister = std::move(newLister);
}

void VolumeManager::pollVolumes()
{
    if (paused)
        return;
    // At most one poll runs at a time; a tick during a slow listing is dropped, not queued.
    if (pollWatcher.isRunning())
        return;
    if (lister)
        pollWatcher.setFuture(QtConcurrent::run(lister));
    else
        pollWatcher.setFuture(QtConcurrent::run(&VolumeManager::listVolumes));
}

void VolumeManager::onPollFinished()
{
    const QList<VolumeInfo> result = pollWatcher.result();
    // An unchanged list neither logs nor emits, so listeners see only real changes.
    if (sameVolumes(result, volumes))
        return;

    QStringList entries;
    entries.reserve(result.size());
    for (const VolumeInfo& volume : result)
        entries.append(
            QStringLiteral("%1[%2%3]")
                .arg(volume.name, volume.kind, volume.hasAvidMediaFiles ? QStringLiteral(",avid") : QString()));
    qCInfo(lcVolume).noquote() << "volumes changed:" << result.size() << "mounted \u2014"
                               << entries.join(QStringLiteral("  "));

    volumes = result;
    emit volumesChanged(volumes);
}
