#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QStorageInfo>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "core/volumeinfo.h"
#include "platform/volumekind.h"

#include <functional>

// Mounted volumes smaller than this (500 MiB) are not listed.
inline constexpr qint64 minVolumeBytes = 524288000;

// One entry of the system's mounted volumes, as plain values, so that the
// listing rules can be applied to volumes that this machine does not have.
struct MountedVolume
{
    QString rootPath;
    QString displayName;
    QString name;
    QByteArray fileSystemType;
    qint64 bytesTotal = 0;
    qint64 bytesAvailable = 0;
    bool valid = false;
    bool ready = false;
};

MountedVolume mountedVolumeFrom(const QStorageInfo& storage);

bool volumeLargeEnough(qint64 totalBytes);
bool isSystemVolumeRoot(const QString& rootPath, const QString& systemDrive);

QString volumeKind(const QString& name, const QString& rootPath, const QStorageInfo& storage);
// The same classification on a file-system type; `isRemote` answers for the
// root when neither the type, the name nor a UNC root has decided it.
QString volumeKindOf(const QString& name, const QString& rootPath, const QByteArray& fileSystemType,
                     bool (*isRemote)(const QString&) = isRemoteVolume);

VolumeInfo makeVolumeInfo(const QString& name, const QString& rootPath, const QStorageInfo& storage);
VolumeInfo makeVolumeInfo(const QString& name, const QString& rootPath, const MountedVolume& mount);
bool rootHasAvidMediaFiles(const QString& rootPath);
QStringList localAvidFolders();

// Volumes holding "Avid MediaFiles" first, then by lower-case name.
bool volumeLess(const VolumeInfo& a, const VolumeInfo& b);

// The listing rules applied to the given mounts, system volume and local
// Avid folder candidates; sorted.
QList<VolumeInfo> buildVolumeList(const QList<MountedVolume>& mounts, const QString& systemDrive,
                                  const QStringList& localFolders);

// Whether two lists show the user the same volumes: sizes do not count.
bool sameVolumes(const QList<VolumeInfo>& a, const QList<VolumeInfo>& b);

class VolumeManager : public QObject
{
    Q_OBJECT

public:
    explicit VolumeManager(QObject* parent = nullptr);
    ~VolumeManager() override;

    static QList<VolumeInfo> listVolumes();
    QStringList volumeRootPaths() const;
    void setPaused(bool paused);
    void startMonitoring(int ms);

    // Tests replace the system listing that polls run.
    void setListerForTesting(std::function<QList<VolumeInfo>()> lister);
    // Tests list their own volumes in place of the machine's: every listing of
    // the process, the window's own as well as the polls'. Empty: the machine's.
    static void setMachineListerForTesting(std::function<QList<VolumeInfo>()> lister);

signals:
    void volumesChanged(QList<VolumeInfo> volumes);

private slots:
    void pollVolumes();
    void onPollFinished();

private:
    QTimer pollTimer;

public:
    // The last list reported, or the window's own synchronous detection.
    QList<VolumeInfo> volumes;

private:
    bool paused = false;
    QFutureWatcher<QList<VolumeInfo>> pollWatcher;
    std::function<QList<VolumeInfo>()> lister;
};
