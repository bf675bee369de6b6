#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <atomic>

#include "core/logmsg.h"
#include "core/mediafile.h"
#include "core/workerthreadhandle.h"
#include "readers/mdbreader.h"
#include "readers/pmrreader.h"
#include "scan/folderresult.h"
#include "scan/scantask.h"

// The path where Avid keeps the MXF media of a location, joined as text.
QString avidMxfPath(const QString& location);

// Turns a list of locations into the media files under their Avid MXF folders,
// one scan at a time on its own thread: folder scan, MXF headers, UMID recovery.
class MediaScanner : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QStringList paths;
    };

    explicit MediaScanner(QObject* parent = nullptr);
    ~MediaScanner() override;

    void startScan(const Options& options);
    void cancel();

    static MediaFile makeMediaFile(const QString& filePath, const QString& locationName,
                                   const QString& locationRoot, const QString& folderName,
                                   const PmrIndex& pmr, const QHash<QString, MdbMob>& mdb,
                                   int folderStatus);

signals:
    void scanProgress(int current, int total, QString currentPath);
    void scanFinalising();
    void scanLogBatch(QList<LogMsg> batch);
    void scanFinished(QList<MediaFile> results);

private:
    void runScan();
    void queueLog(QtMsgType level, const QString& category, const QString& message);
    void flushLogs();
    void finishScan(const QList<MediaFile>& files, bool cancelled);

    QList<MediaFile> scanLocation(const QString& path, const QString& locationName);
    QList<MediaFile> scanMxfRoot(const QString& root, const QString& locationName,
                                 const QString& locationRoot);
    bool alreadyScanned(const QString& root);
    FolderResult scanFolder(const ScanTask& task);
    void parseMxfHeadersConcurrently(QList<MediaFile>& files);
    void recoverByUmid(QList<MediaFile>& files);

    // A listed file with what its record needs from the file system.
    struct ListedFile
    {
        QString path;
        QString name;
        QString absoluteFolder;
        qint64 size = 0;
        QDateTime created;
    };
    class LocalBirthTimes;
    static ListedFile statFile(const QString& path, LocalBirthTimes& birthTimes);
    static QList<ListedFile> listFolder(const QString& folderPath, LocalBirthTimes& birthTimes);
    static MediaFile makeMediaFile(const ListedFile& listed, const QString& locationName,
                                   const QString& locationRoot, const QString& folderName,
                                   const PmrIndex& pmr, const QHash<QString, MdbMob>& mdb,
                                   int folderStatus);

    WorkerThreadHandle worker;
    std::atomic_bool scanning{false};
    Options options;
    QMutex logMutex;
    QList<LogMsg> pendingLogs;
    QElapsedTimer flushTimer;
    qint64 lastFlushMs = 0;
    QMutex oversizedMutex;
    QList<QPair<QString, int>> oversizedFolders;
    QMutex mdbCacheMutex;
    QHash<QString, QHash<QString, MdbMob>> mdbCache;
    // Canonical paths of the MXF roots the running scan has reached (scan thread only).
    QSet<QString> scannedMxfRoots;
};
