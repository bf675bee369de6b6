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
#include <functional>
#include <memory>
#include <vector>

#include "core/logmsg.h"
#include "core/mediafile.h"
#include "core/workerthreadhandle.h"
#include "readers/mdbreader.h"
#include "readers/pmrreader.h"
#include "scan/folderresult.h"
#include "scan/scanstate.h"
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

    // Test seam: called on the scan's thread once the last point where a
    // cancel can stop a scan has passed. Empty removes it.
    static void setPastLastStopHookForTesting(std::function<void(MediaScanner*)> hook);

    static MediaFile makeMediaFile(const QString& filePath, const QString& locationName, const QString& locationRoot,
                                   const QString& folderName, const PmrIndex& pmr, const QHash<QString, MdbMob>& mdb,
                                   int folderStatus);

signals:
    void scanProgress(int current, int total, QString currentPath);
    void scanFinalising();
    void scanLogBatch(QList<LogMsg> batch);
    // Just before scanFinished when the scan was cancelled: the result is
    // what was collected up to the cancel.
    void scanCancelled();
    void scanFinished(QList<MediaFile> results);

private:
    using SharedState = std::shared_ptr<ScanState>;

    void runScan(const SharedState& scan);
    void queueLog(QtMsgType level, const QString& category, const QString& message);
    void flushLogs();
    void finishScan(const QList<MediaFile>& files, bool cancelled, ScanState& scan);

    QList<MediaFile> scanLocation(const QString& path, const QString& locationName, const SharedState& scan);
    QList<MediaFile> scanMxfRoot(const QString& root, const QString& locationName, const QString& locationRoot,
                                 const SharedState& scan);
    bool alreadyScanned(const QString& root);
    // Runs on pool threads and may outlive the scanner: it touches only the
    // task and the scan's shared state.
    static FolderResult scanFolder(const ScanTask& task, ScanState& scan);
    void parseMxfHeadersConcurrently(QList<MediaFile>& files, const SharedState& scan);
    void reportUnreadFiles(const QList<MediaFile>& files, const QList<int>& order, const std::vector<char>& unread);
    // Returns how many records it went through before a cancel stopped it.
    qsizetype recoverByUmid(QList<MediaFile>& files, ScanState& scan);
    // Marks the records from `from` on that the lookup by UMID could still
    // have placed (`headersRead`: the headers' UMIDs are known).
    void holdUnmatched(QList<MediaFile>& files, qsizetype from, bool headersRead, ScanState& scan);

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
    // A pool thread's listing of the folder it scans, kept from folder to
    // folder with its room, so that listing a folder allocates no blocks
    // that live only as long as the folder (they would lie between the
    // records' texts in the heap and leave holes there).
    struct ListingScratch
    {
        struct SortEntry
        {
            qsizetype keyStart;
            qsizetype keyLength;
            qsizetype at;
        };
        QList<ListedFile> files;
        QString keys;
        std::vector<SortEntry> order;
    };
    // Fill `scratch.files`. `unreadableNames` counts the media names left out
    // because they are not valid in the file-name codec.
    static void listFolder(const QString& folderPath, LocalBirthTimes& birthTimes, int& unreadableNames,
                           ListingScratch& scratch);
    // The media files of a "Quarantined Files" folder and of every folder
    // below it, and of any other folder, with the console lines of the
    // listing in `result`.
    static void listQuarantineFolder(const ScanTask& task, LocalBirthTimes& birthTimes, int& unreadableNames,
                                     FolderResult& result, ListingScratch& scratch);
    static void listMediaFolder(const ScanTask& task, LocalBirthTimes& birthTimes, int& unreadableNames,
                                FolderResult& result, ListingScratch& scratch);
    // What the folder's msmFMID.pmr says of one file; all empty when it does not list it.
    struct PmrMatch
    {
        QString project;
        QString mobId;
        QString masterMobId;
    };
    // What the folder's msmMMOB.mdb says of it: the mobs of its file mob id
    // and of its master mob id (when that differs), null where it has none.
    struct MdbMatch
    {
        const MdbMob* fileMob = nullptr;
        const MdbMob* masterMob = nullptr;
        bool folderHasMobs = false;
    };
    // Texts that consecutive records of a folder share, made once rather
    // than for every file: the volume path of the last folder and the last
    // extension.
    struct SharedTexts
    {
        QString absoluteFolder;
        QString volumePath;
        QString extension;
    };
    // Fills a fresh record in place; `shared` (may be null) carries the texts
    // from the folder's previous record.
    static void fillMediaFile(MediaFile& file, const ListedFile& listed, const QString& locationName,
                              const QString& locationRoot, const QString& folderName, const PmrMatch& pmr,
                              const MdbMatch& mdb, int folderStatus, SharedTexts* shared = nullptr);

    WorkerThreadHandle worker;
    std::atomic_bool scanning{false};
    Options options;
    QMutex logMutex;
    QList<LogMsg> pendingLogs;
    QElapsedTimer flushTimer;
    qint64 lastFlushMs = 0;
    // The current scan's oversized folders, MDB cache and the cancel flag its
    // tasks read; a new one for every accepted start.
    SharedState state;
    // Canonical paths of the MXF roots the running scan has reached (scan thread only).
    QSet<QString> scannedMxfRoots;
    // Folders the running scan could not read (scan thread only); any makes
    // the scan incomplete.
    int unreadFolders = 0;
};
