#include "scan/mediascanner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QThreadStorage>
#include <QtConcurrent>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <vector>

#include "core/avidnames.h"
#include "core/logcategories.h"
#include "core/debugswitches.h"
#include "core/pathutil.h"
#include "platform/folderaccess.h"
#include "platform/folderlisting.h"
#include "readers/mxfheader.h"
#include "readers/umid.h"
#include "scan/medianames.h"
#include "scan/scanbatch.h"
#include "scan/scanpool.h"

namespace {

constexpr int flushCount = 50;
constexpr qint64 flushIntervalMs = 100;

const QString scannerCategory = QStringLiteral("scanner");
const QString pmrCategory = QStringLiteral("pmr");
const QString mdbCategory = QStringLiteral("mdb");
const QString mxfCategory = QStringLiteral("mxf");

// The 79 characters that survive a move between file systems and platforms.
struct PortableTable
{
    bool allowed[128] = {};
    constexpr PortableTable()
    {
        for (char16_t c : u" #%&'()+,-.=@[]_~")
            if (c)
                allowed[c] = true;
        for (char16_t c = u'0'; c <= u'9'; ++c)
            allowed[c] = true;
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            allowed[c] = true;
        for (char16_t c = u'a'; c <= u'z'; ++c)
            allowed[c] = true;
    }
};
constexpr PortableTable portableTable;

bool isNonPortableName(QStringView name)
{
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u > 127 || !portableTable.allowed[u])
            return true;
    }
    return false;
}

// Consecutive files of a folder mostly carry equal texts; letting them share
// one buffer keeps a large scan's records small.
void shareWithPrevious(QString& value, QString& previous)
{
    if (value.isEmpty())
        return;
    if (value == previous)
        value = previous;
    else
        previous = value;
}

// Whether `extension` is "." and `suffix` in lower case, for a suffix of
// ASCII letters alone (where lower case is plain).
bool isLowerCaseExtension(const QString& extension, QStringView suffix)
{
    if (extension.size() != suffix.size() + 1 || extension.isEmpty() || extension.front() != u'.')
        return false;
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        char16_t c = suffix[i].unicode();
        if (c > 127)
            return false;
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (extension[i + 1].unicode() != c)
            return false;
    }
    return true;
}

bool isListedMediaName(QStringView name)
{
    return hasMediaExtension(nameBeforeParkingMarker(name));
}

// Texts that many records repeat (codec names, sizes, bins) share one buffer
// through a small pool; it is bounded so odd volumes cannot grow it forever.
class TextPool
{
public:
    void share(QString& value)
    {
        if (value.isEmpty())
            return;
        if (texts.size() >= 4096)
            texts.clear();
        value = *texts.insert(value);
    }

private:
    QSet<QString> texts;
};

constexpr int slowModePauseMs = 4000;

// Parsed headers a header task hands over at once.
constexpr size_t headersPerDelivery = 64;

// Slow mode's pause, in short steps so a cancel is not kept waiting.
void pauseUnlessStopped(int ms, const std::atomic_bool& stop)
{
    constexpr qint64 stepMs = 50;
    const QDeadlineTimer until(ms);
    while (!stop.load() && !until.hasExpired())
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(until.remainingTime(), 1, stepMs)));
}

QString plural(int count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

} // namespace

// Birth times as the records keep them: local wall time. A local QDateTime
// goes through the C library's time-zone code, which on Linux takes a
// process-wide lock and, with TZ unset, stats /etc/localtime on every call,
// so with many pool threads it serialises the folder scan; a QDateTime in
// the system zone costs two zone look-ups per file. The local offset changes
// only at the zone's transitions and a folder's files are mostly born
// within one such period, so the offset is looked up once per period and
// each record carries it as a fixed offset: the same instant and wall time.
class MediaScanner::LocalBirthTimes
{
public:
    LocalBirthTimes()
        : zone(QTimeZone::systemTimeZone())
        , exact(zone.isValid() && zone.hasTransitions())
    {
    }

    QDateTime at(bool hasBirthTime, qint64 ms)
    {
        if (!hasBirthTime)
            return QDateTime();
        if (!zone.isValid())
            return QDateTime::fromMSecsSinceEpoch(ms);
        if (!exact)
            return QDateTime::fromMSecsSinceEpoch(ms, zone);
        if (!(ms >= from && ms < to))
            lookUp(ms);
        // Past the zone's table of transitions, its rule still shifts the
        // offset, but the look-up no longer says when.
        if (beyondTable)
            return QDateTime::fromMSecsSinceEpoch(ms, zone);
        QDateTime time = stamp;
        time.setMSecsSinceEpoch(ms);
        return time;
    }

private:
    void lookUp(qint64 ms)
    {
        const QDateTime instant = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        stamp = instant.toOffsetFromUtc(zone.offsetFromUtc(instant));
        const QTimeZone::OffsetData previous = zone.previousTransition(instant.addMSecs(1));
        const QTimeZone::OffsetData next = zone.nextTransition(instant);
        from = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        to = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        beyondTable = !next.atUtc.isValid() && zone.hasDaylightTime();
    }

    const QTimeZone zone;
    const bool exact;
    qint64 from = 0;
    qint64 to = 0;
    // A date-time at the period's fixed offset; each record is a copy set to its instant.
    QDateTime stamp;
    bool beyondTable = false;
};

QString avidMxfPath(const QString& location)
{
    return joinPath(location, avidMxfTree());
}

namespace {

// One of a folder's two databases as the folder scan found it.
struct FolderDatabase
{
    bool exists = false;
    bool readable = false; // read to its end (PMR) or recognised (MDB)
};

// Reads the database `fileName` of the task's folder with `load`, which
// fills the caller's index, says whether the file was readable and returns
// how many entries it holds, and logs what was found under `category`:
// `foundLine` with the count and the folder, or why there is nothing to use.
FolderDatabase readFolderDatabase(const ScanTask& task, QLatin1StringView fileName, const QString& category,
                                  const QString& foundLine,
                                  const std::function<qsizetype(const QString& path, bool* readable)>& load,
                                  QList<LogMsg>& logs)
{
    FolderDatabase database;
    const QString name(fileName);
    const QString path = task.folderPath + QLatin1Char('/') + name;
    database.exists = QFile::exists(path);
    if (!database.exists) {
        logs.append(LogMsg{QtInfoMsg, category, QStringLiteral("  No %1 in /%2").arg(name, task.folderName)});
        return database;
    }
    const qsizetype entries = load(path, &database.readable);
    if (database.readable)
        logs.append(LogMsg{QtInfoMsg, category, foundLine.arg(entries).arg(task.folderName)});
    else
        logs.append(LogMsg{QtWarningMsg, category,
                           QStringLiteral("  %1 in /%2 is unreadable; unmatched files here surface as "
                                          "'No database', not 'No reference'")
                               .arg(name, task.folderName)});
    return database;
}

// The folder's database status (MediaFile::DbStatus) from its two databases.
int folderDatabaseStatus(const FolderDatabase& pmr, const FolderDatabase& mdb)
{
    if ((pmr.exists && !pmr.readable) || (mdb.exists && !mdb.readable))
        return MediaFile::DatabasesUnreadable;
    if (!pmr.exists && !mdb.exists)
        return MediaFile::NoDatabases;
    return MediaFile::DatabasesRead;
}

} // namespace

MediaScanner::MediaScanner(QObject* parent)
    : QObject(parent)
    , worker(this)
{
    registerMediaMetaTypes();
}

MediaScanner::~MediaScanner()
{
    // A scan that still finishes while we wait must not reach receivers of an
    // object that is going away.
    disconnect(this, &MediaScanner::scanProgress, nullptr, nullptr);
    disconnect(this, &MediaScanner::scanFinalising, nullptr, nullptr);
    disconnect(this, &MediaScanner::scanLogBatch, nullptr, nullptr);
    disconnect(this, &MediaScanner::scanFinished, nullptr, nullptr);
    // Tasks stuck in a read keep only the shared state; the scan thread stops
    // waiting for them, so the wait below ends without a terminate.
    if (state)
        state->detachScanner();
    worker.stop();
}

void MediaScanner::startScan(const Options& newOptions)
{
    bool expected = false;
    if (!scanning.compare_exchange_strong(expected, true))
        return;
    options = newOptions;
    {
        QMutexLocker lock(&logMutex);
        pendingLogs.clear();
        flushTimer.restart();
        lastFlushMs = 0;
    }
    if (state)
        state->stopRequested = true;
    state = std::make_shared<ScanState>(this);
    worker.start([this, scan = state] {
        // finishScan gives the flag up just before the result goes out, so a
        // receiver may already have started the next scan when this thread
        // ends; only a scan that never got there clears it here.
        struct ScanningGuard
        {
            std::atomic_bool& flag;
            const int exceptions = std::uncaught_exceptions();
            ~ScanningGuard()
            {
                if (std::uncaught_exceptions() > exceptions)
                    flag = false;
            }
        } guard{scanning};
        runScan(scan);
    });
}

namespace {

QMutex pastLastStopHookMutex;
std::function<void(MediaScanner*)> pastLastStopHookFunction;

std::function<void(MediaScanner*)> pastLastStopHook()
{
    const QMutexLocker locker(&pastLastStopHookMutex);
    return pastLastStopHookFunction;
}

} // namespace

void MediaScanner::setPastLastStopHookForTesting(std::function<void(MediaScanner*)> hook)
{
    const QMutexLocker locker(&pastLastStopHookMutex);
    pastLastStopHookFunction = std::move(hook);
}

void MediaScanner::cancel()
{
    worker.stopRequested = true;
    if (state)
        state->stopRequested = true;
}

void MediaScanner::queueLog(QtMsgType level, const QString& category, const QString& message)
{
    bool flush = false;
    {
        QMutexLocker lock(&logMutex);
        pendingLogs.append(LogMsg{level, category, message});
        const qint64 elapsed = flushTimer.elapsed();
        if (pendingLogs.size() >= flushCount || elapsed - lastFlushMs >= flushIntervalMs) {
            lastFlushMs = elapsed;
            flush = true;
        }
    }
    if (flush)
        flushLogs();
}

void MediaScanner::flushLogs()
{
    QList<LogMsg> batch;
    {
        QMutexLocker lock(&logMutex);
        if (pendingLogs.isEmpty())
            return;
        batch.swap(pendingLogs);
    }
    emit scanLogBatch(batch);
}

void MediaScanner::runScan(const SharedState& scan)
{
    const QStringList paths = options.paths;
    queueLog(QtInfoMsg, scannerCategory, QStringLiteral("Scanning %1 location(s)...").arg(paths.size()));
    QElapsedTimer stageTimer;
    stageTimer.start();
    qCDebug(lcScanner) << "scan start:" << paths.size() << "location(s)";

    QList<MediaFile> files;
    scannedMxfRoots.clear();
    unreadFolders = 0;
    for (const QString& path : paths) {
        if (scan->stopRequested)
            break;
        QString name = QDir(path).dirName();
        if (name.isEmpty())
            name = path;
        if (!QFileInfo(path).isReadable()) {
            queueLog(QtCriticalMsg, scannerCategory, QStringLiteral("Permission denied: %1").arg(path));
            queueLog(QtWarningMsg, scannerCategory,
                     QStringLiteral("Grant Full Disk Access in System Preferences > Privacy & Security"));
            ++unreadFolders;
            continue;
        }
        queueLog(QtInfoMsg, scannerCategory, QStringLiteral("Scanning: %1 (%2)").arg(name, path));
        emit scanProgress(0, 0, path);
        QList<MediaFile> found = scanLocation(path, name, scan);
        const qsizetype foundCount = found.size();
        if (files.isEmpty())
            files = std::move(found);
        else
            files.append(std::move(found));
        if (foundCount > 0)
            queueLog(QtInfoMsg, scannerCategory,
                     QStringLiteral("  %1: %2 media files found").arg(name, QString::number(foundCount)));
    }
    qCDebug(lcScanner) << "stage 1 walk:" << files.size() << "files in" << stageTimer.restart() << "ms";

    if (scan->stopRequested) {
        holdUnmatched(files, 0, false, *scan);
        finishScan(files, true, *scan);
        return;
    }

    parseMxfHeadersConcurrently(files, scan);
    qCDebug(lcScanner) << "stage 2 mxf parse:" << stageTimer.restart() << "ms";

    if (scan->stopRequested) {
        holdUnmatched(files, 0, false, *scan);
        finishScan(files, true, *scan);
        return;
    }

    emit scanFinalising();
    const qsizetype matched = recoverByUmid(files, *scan);
    qCDebug(lcScanner) << "stage 3 mdb recovery:" << stageTimer.restart() << "ms";

    if (scan->stopRequested) {
        holdUnmatched(files, matched, true, *scan);
        finishScan(files, true, *scan);
        return;
    }

    int noReference = 0;
    int noDatabase = 0;
    int badUmid = 0;
    int noProject = 0;
    int nonPortable = 0;
    for (const MediaFile& f : std::as_const(files)) {
        noReference += f.noReference ? 1 : 0;
        noDatabase += f.dbStatus != MediaFile::DatabasesRead ? 1 : 0;
        badUmid += f.badUmid ? 1 : 0;
        noProject += f.noProject ? 1 : 0;
        nonPortable += f.nonPortable ? 1 : 0;
    }
    qCDebug(lcScanner) << "scan tally:" << files.size() << "files —" << noReference << "no reference," << noDatabase
                       << "no database," << badUmid << "bad umid," << noProject << "no project," << nonPortable
                       << "non-portable";

    // A folder that could not be read may have held media: such a scan is
    // not complete, whatever it found.
    if (unreadFolders > 0)
        queueLog(QtWarningMsg, scannerCategory,
                 QStringLiteral("Scan incomplete: %1 files found; %2 folder(s) could not be read")
                     .arg(files.size())
                     .arg(unreadFolders));
    else if (!files.isEmpty())
        queueLog(QtInfoMsg, scannerCategory, QStringLiteral("Scan complete: %1 files found").arg(files.size()));
    else
        queueLog(QtWarningMsg, scannerCategory, QStringLiteral("No media files found."));

    const struct
    {
        int count;
        const char* text;
    } warnings[] = {
        {noReference, "%1 file%2 with no local database reference"},
        {noDatabase, "%1 file%2 in folders with no readable database"},
        {badUmid, "%1 file%2 with bad UMID"},
        {noProject, "%1 file%2 with no project"},
        {nonPortable, "%1 non-portable filename%2"},
    };
    for (const auto& w : warnings) {
        if (w.count > 0)
            queueLog(QtWarningMsg, scannerCategory, QString::fromLatin1(w.text).arg(w.count).arg(plural(w.count)));
    }

    if (const std::function<void(MediaScanner*)> hook = pastLastStopHook())
        hook(this);
    // A cancel that came after the last point where it could stop the scan
    // does not pass unanswered.
    if (scan->stopRequested)
        queueLog(QtWarningMsg, scannerCategory,
                 QStringLiteral("Cancel came too late to stop this scan: it was finalising, so its results are "
                                "shown."));
    finishScan(files, false, *scan);
}

void MediaScanner::finishScan(const QList<MediaFile>& files, bool cancelled, ScanState& scan)
{
    if (cancelled)
        queueLog(QtWarningMsg, scannerCategory, QStringLiteral("Scan cancelled by user"));
    {
        QMutexLocker lock(&scan.oversizedMutex);
        if (!cancelled && !scan.oversizedFolders.isEmpty()) {
            QString message = QStringLiteral("%1 folder(s) over %2 files (Avid recommends staying under %3):")
                                  .arg(scan.oversizedFolders.size())
                                  .arg(folderNearlyFullCount)
                                  .arg(avidFolderFileLimit);
            for (const auto& entry : std::as_const(scan.oversizedFolders))
                message += QStringLiteral("\n  %1 — %2 files").arg(entry.first, QString::number(entry.second));
            queueLog(QtWarningMsg, scannerCategory, message);
        }
        scan.oversizedFolders.clear();
    }
    {
        QMutexLocker lock(&scan.mdbCacheMutex);
        scan.mdbCache.clear();
    }
    flushLogs();
    // A receiver may start the next scan as soon as this result arrives; the
    // thread has nothing left to do, so it no longer counts as scanning.
    scanning = false;
    if (cancelled)
        emit scanCancelled();
    emit scanFinished(files);
}

QList<MediaFile> MediaScanner::scanLocation(const QString& path, const QString& locationName, const SharedState& scan)
{
    const QString ownName = QDir(path).dirName();
    const QString parent = QFileInfo(path).absolutePath();
    const QString mxfPath = avidMxfPath(path);

    // Rule 1: a volume root or a folder holding the Avid tree.
    if (QFileInfo(mxfPath).isDir()) {
        queueLog(QtInfoMsg, scannerCategory, QStringLiteral("  Found Avid MediaFiles/MXF"));
        if (alreadyScanned(mxfPath))
            return {};
        return scanMxfRoot(mxfPath, locationName, path, scan);
    }

    // Rule 2: somewhere inside an "Avid MediaFiles" tree.
    const qsizetype at = path.indexOf(avidMediaFilesFolderName, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        const QString prefix = path.left(at + avidMediaFilesFolderName.size());
        const QString candidate = prefix + QLatin1Char('/') + mxfFolderName;
        if (QFileInfo(candidate).isDir()) {
            queueLog(QtInfoMsg, scannerCategory, QStringLiteral("  Found MXF folder at %1").arg(candidate));
            if (alreadyScanned(candidate))
                return {};
            return scanMxfRoot(candidate, locationName, prefix, scan);
        }
        if (ownName.compare(mxfFolderName, Qt::CaseInsensitive) == 0) {
            queueLog(QtInfoMsg, scannerCategory, QStringLiteral("  Pointed directly at MXF folder"));
            if (alreadyScanned(path))
                return {};
            return scanMxfRoot(path, locationName, parent, scan);
        }
    }

    // Rule 3: an MXF folder given directly.
    if (ownName.compare(mxfFolderName, Qt::CaseInsensitive) == 0
        || ownName.compare(omfiMediaFilesFolderName, Qt::CaseInsensitive) == 0) {
        const qsizetype subfolders = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        if (subfolders > 0) {
            queueLog(QtInfoMsg, scannerCategory, QStringLiteral("  MXF folder with %1 subfolders").arg(subfolders));
            if (alreadyScanned(path))
                return {};
            return scanMxfRoot(path, locationName, parent, scan);
        }
    }

    // Rule 4: one media folder with its databases.
    if (QFile::exists(path + QLatin1Char('/') + mobDatabaseName)
        || QFile::exists(path + QLatin1Char('/') + fileDatabaseName)) {
        queueLog(QtInfoMsg, scannerCategory, QStringLiteral("  Found database files in folder"));
        // On the pool like every folder, so a read that hangs holds a pool
        // thread, never the scan thread.
        const auto batch = std::make_shared<ScanBatch>(1);
        const auto delivered = std::make_shared<FolderResult>();
        scanThreadPool()->start([scan, batch, delivered, task = ScanTask{path, ownName, locationName, parent}] {
            batch->taskStarted();
            FolderResult found = scanFolder(task, *scan);
            batch->finish([&] { *delivered = std::move(found); });
        });
        FolderResult result;
        batch->wait(*scan, [&] { result = std::move(*delivered); });
        for (const LogMsg& m : std::as_const(result.logs))
            queueLog(m.level, m.category, m.message);
        if (result.unreadable)
            ++unreadFolders;
        return std::move(result.files);
    }

    // Rule 5: look for Avid trees up to two levels below.
    queueLog(QtInfoMsg, scannerCategory, QStringLiteral("  Searching for Avid MediaFiles in %1...").arg(locationName));
    QStringList candidates{path};
    const QStringList children = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& child : children) {
        if (scan->stopRequested)
            break;
        const QString childPath = joinPath(path, child);
        if (!QFileInfo(childPath).isReadable())
            continue;
        candidates.append(childPath);
        const QStringList grandChildren = QDir(childPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& grandChild : grandChildren) {
            if (scan->stopRequested)
                break;
            const QString grandChildPath = childPath + QLatin1Char('/') + grandChild;
            if (QFileInfo(grandChildPath).isReadable())
                candidates.append(grandChildPath);
        }
    }
    QList<MediaFile> result;
    bool skippedAny = false;
    for (const QString& candidate : std::as_const(candidates)) {
        if (scan->stopRequested)
            break;
        const QString candidateMxf = avidMxfPath(candidate);
        if (QFileInfo::exists(candidateMxf)) {
            queueLog(QtInfoMsg, scannerCategory, QStringLiteral("  Found Avid media at %1").arg(candidateMxf));
            if (alreadyScanned(candidateMxf)) {
                skippedAny = true;
                continue;
            }
            QList<MediaFile> found = scanMxfRoot(candidateMxf, locationName, candidate, scan);
            if (result.isEmpty())
                result = std::move(found);
            else
                result.append(std::move(found));
        }
    }
    if (result.isEmpty() && !skippedAny)
        queueLog(QtWarningMsg, scannerCategory, QStringLiteral("  No Avid MediaFiles found in %1").arg(locationName));
    return result;
}

// The system volume's search reaches the volumes mounted below it, and a
// folder the user added may lie inside a listed volume: within one scan an
// MXF root reached again through a later location is not scanned twice.
bool MediaScanner::alreadyScanned(const QString& root)
{
    const QString key = normalizePath(root);
    if (!scannedMxfRoots.contains(key)) {
        scannedMxfRoots.insert(key);
        return false;
    }
    queueLog(QtInfoMsg, scannerCategory, QStringLiteral("  Skipping %1: already scanned").arg(root));
    return true;
}

QList<MediaFile> MediaScanner::scanMxfRoot(const QString& root, const QString& locationName,
                                           const QString& locationRoot, const SharedState& scan)
{
    if (!QFileInfo(root).isReadable()) {
        queueLog(QtCriticalMsg, scannerCategory, QStringLiteral("  Permission denied: %1").arg(root));
        ++unreadFolders;
        return {};
    }

    const QDir rootDir(root);
    const QStringList entries = rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QList<ScanTask> tasks;
    tasks.reserve(entries.size());
    for (const QString& entry : entries) {
        if (scan->stopRequested)
            break;
        const QString folderPath = rootDir.filePath(entry);
        if (QFileInfo(folderPath).isReadable())
            tasks.append(ScanTask{folderPath, entry, locationName, locationRoot});
        else {
            queueLog(QtWarningMsg, scannerCategory, QStringLiteral("  Permission denied: %1").arg(entry));
            ++unreadFolders;
        }
    }
    // The listing passes over folders whose names are not valid in the
    // file-name codec; they are counted.
    if (const int unreadableFolders = unreadableNamesIn(root).folders; unreadableFolders > 0)
        queueLog(QtWarningMsg, scannerCategory, unreadableNamesMessage(unreadableFolders, rootDir.dirName()));
    queueLog(QtInfoMsg, scannerCategory,
             QStringLiteral("  %1 subfolders queued for concurrent scanning").arg(tasks.size()));

    // Each task owns its folder and what it shares with the others; nothing of
    // this thread's stack or of the scanner.
    const int taskCount = int(tasks.size());
    const auto batch = std::make_shared<ScanBatch>(taskCount);
    const auto delivered = std::make_shared<std::vector<FolderResult>>(size_t(taskCount));
    for (int i = 0; i < taskCount; ++i) {
        scanThreadPool()->start([scan, batch, delivered, task = tasks.at(i), i] {
            batch->taskStarted();
            FolderResult result = scanFolder(task, *scan);
            const int n = batch->taskDone();
            if (slowModeEnabled.load())
                pauseUnlessStopped(slowModePauseMs, scan->stopRequested);
            const bool report = batch->progressDue(n);
            batch->finish([&] {
                // Reported only while the scan still waits: never after its result.
                if (report)
                    scan->emitProgress(n, batch->count, task.folderPath);
                (*delivered)[size_t(i)] = std::move(result);
            });
        });
    }
    std::vector<FolderResult> results;
    batch->wait(*scan, [&] { results = std::move(*delivered); });

    // The folders' records move into one list on the pool, a folder a task:
    // on this thread alone the move, and the first touch of each fresh page
    // of the list, were a large part of the folder stage. Every folder task
    // has finished or been given up, so only these tasks touch the records.
    std::vector<qsizetype> offsets(results.size());
    qsizetype total = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        offsets[i] = total;
        total += results[i].files.size();
    }
    std::vector<size_t> folders(results.size());
    for (size_t i = 0; i < folders.size(); ++i)
        folders[i] = i;
    QList<MediaFile> files;
    files.reserve(total);
    char* const storage = reinterpret_cast<char*>(files.data());
    QtConcurrent::blockingMap(scanThreadPool(), folders, [&results, &offsets, storage](size_t i) {
        constexpr qsizetype page = 4096;
        const qsizetype from = offsets[i] * qsizetype(sizeof(MediaFile));
        const qsizetype to = from + results[i].files.size() * qsizetype(sizeof(MediaFile));
        for (qsizetype at = from; at < to; at += page)
            static_cast<volatile char*>(storage)[at] = 0;
    });
    files.resize(total);
    MediaFile* const merged = files.data();
    QtConcurrent::blockingMap(scanThreadPool(), folders, [&results, &offsets, merged](size_t i) {
        MediaFile* to = merged + offsets[i];
        for (MediaFile& file : results[i].files)
            *to++ = std::move(file);
        results[i].files = QList<MediaFile>();
    });
    for (FolderResult& r : results) {
        for (const LogMsg& m : std::as_const(r.logs))
            queueLog(m.level, m.category, m.message);
        if (r.unreadable)
            ++unreadFolders;
        r = FolderResult();
    }
    return files;
}

FolderResult MediaScanner::scanFolder(const ScanTask& task, ScanState& scan)
{
    FolderResult result;
    if (scan.stopRequested)
        return result;

    PmrTable pmr;
    const FolderDatabase pmrFile = readFolderDatabase(
        task, fileDatabaseName, pmrCategory, QStringLiteral("  PMR: %1 file entries in /%2"),
        [&pmr](const QString& path, bool* complete) {
            pmr = loadPmrTable(path, complete);
            return pmr.byName.size();
        },
        result.logs);
    MdbTable mdb;
    const FolderDatabase mdbFile = readFolderDatabase(
        task, mobDatabaseName, mdbCategory, QStringLiteral("  MDB: %1 records in /%2"),
        [&mdb](const QString& path, bool* recognised) {
            mdb = loadMdbTable(path, recognised);
            return mdb.byId.size();
        },
        result.logs);
    const int folderStatus = folderDatabaseStatus(pmrFile, mdbFile);

    const bool quarantine = task.folderName.compare(quarantineFolderName, Qt::CaseInsensitive) == 0;
    LocalBirthTimes birthTimes;
    int unreadableNames = 0;
    // QThreadStorage, not thread_local: see CONTRIBUTING.md.
    static QThreadStorage<ListingScratch> scratches;
    ListingScratch& scratch = scratches.localData();
    if (quarantine)
        listQuarantineFolder(task, birthTimes, unreadableNames, result, scratch);
    else
        listMediaFolder(task, birthTimes, unreadableNames, result, scratch);
    // Emptied, not released, when the folder is done.
    const auto emptyScratch = qScopeGuard([&scratch] { scratch.files.clear(); });
    const QList<ListedFile>& listing = scratch.files;
    if (unreadableNames > 0)
        result.logs.append(
            LogMsg{QtWarningMsg, scannerCategory, unreadableNamesMessage(unreadableNames, task.folderName)});

    result.files.reserve(listing.size());
    SharedTexts sharedTexts;
    QString lastProject;
    // Whether a record of the folder is still unplaced: only such a record is
    // looked up by UMID later.
    bool anyUnplaced = false;
    TextPool folderTexts;
    for (const ListedFile& listed : std::as_const(listing)) {
        if (scan.stopRequested)
            break;
        if (!isListedMediaFileName(listed.name))
            continue;
        // Filled where it stays: a record is large, and moving it in costs
        // as much as filling it.
        PmrMatch match;
        MdbMob fileMob;
        MdbMob masterMob;
        MdbMatch mobs;
        mobs.folderHasMobs = !mdb.byId.isEmpty();
        if (const PmrTable::Entry* entry = findPmrEntry(pmr, listed.name)) {
            const uchar* data = reinterpret_cast<const uchar*>(pmr.data.constData());
            const uchar* fileId = data + entry->fileMobId;
            const uchar* masterId = entry->masterMobId >= 0 ? data + entry->masterMobId : nullptr;
            match.project = pmr.projects.at(entry->project);
            match.mobId = umidToText(fileId);
            if (masterId)
                match.masterMobId = umidToText(masterId);
            // Mobs are looked up by their id bytes; equal bytes are equal texts.
            if (const MdbRawMob* mob = findMdbMob(mdb, fileId)) {
                fileMob = mdbMobTextsAt(mdb, *mob);
                mobs.fileMob = &fileMob;
            }
            if (masterId && std::memcmp(masterId, fileId, umidByteCount) != 0) {
                if (const MdbRawMob* mob = findMdbMob(mdb, masterId)) {
                    masterMob = mdbMobTextsAt(mdb, *mob);
                    mobs.masterMob = &masterMob;
                }
            }
        }
        MediaFile& file = result.files.emplaceBack();
        fillMediaFile(file, listed, task.locationName, task.locationRoot, task.folderName, match, mobs, folderStatus,
                      &sharedTexts);
        file.inQuarantine = quarantine;
        anyUnplaced = anyUnplaced || file.noReference || file.dbStatus != MediaFile::DatabasesRead;
        shareWithPrevious(file.project, lastProject);
        folderTexts.share(file.bin);
        folderTexts.share(file.sourceContainer);
    }

    if (result.files.size() > folderNearlyFullCount) {
        QMutexLocker lock(&scan.oversizedMutex);
        scan.oversizedFolders.append(qMakePair(joinPath(task.locationName, task.folderName), int(result.files.size())));
    }
    // The mob table stays for the lookup by UMID only where a record may
    // need it. Held to the scan's end, a table of every folder lay between
    // the records' texts in the heap, and the holes it left when the scan
    // ended made each rescan's heap larger than the last.
    if (!mdb.byId.isEmpty() && anyUnplaced) {
        const QString key = normalizePath(task.folderPath);
        QMutexLocker lock(&scan.mdbCacheMutex);
        scan.mdbCache.insert(key, std::move(mdb));
    }
    return result;
}

void MediaScanner::listQuarantineFolder(const ScanTask& task, LocalBirthTimes& birthTimes, int& unreadableNames,
                                        FolderResult& result, ListingScratch& scratch)
{
    auto folderLog = [&result](QtMsgType level, const QString& category, const QString& message) {
        result.logs.append(LogMsg{level, category, message});
    };
    QList<ListedFile>& listing = scratch.files;
    listing.clear();
    QDirIterator it(task.folderPath, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The iterator passes over names that are not valid in the file-name
    // codec, and over everything below such a folder; they are counted.
    const UnreadableNames top = unreadableNamesIn(task.folderPath);
    unreadableNames += top.files + top.folders;
    QDirIterator folders(task.folderPath, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const UnreadableNames below = unreadableNamesIn(folders.next());
        unreadableNames += below.files + below.folders;
    }
    int fileCount = 0;
    int mxfCount = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        ++fileCount;
        if (!name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".mxf"), Qt::CaseInsensitive))
            ++mxfCount;
        if (isListedMediaFileName(name))
            listing.append(statFile(path, birthTimes));
    }
    const QString unreadable = fileCount == 0 ? folderListingError(task.folderPath) : QString();
    if (!unreadable.isEmpty()) {
        folderLog(QtCriticalMsg, scannerCategory,
                  QStringLiteral("  Cannot read folder %1: %2").arg(task.folderPath, unreadable));
        result.unreadable = true;
    } else if (fileCount == 0)
        folderLog(QtInfoMsg, scannerCategory,
                  QStringLiteral("  Quarantined Files folder on %1 is empty").arg(task.locationName));
    else if (mxfCount > 0)
        folderLog(QtWarningMsg, scannerCategory,
                  QStringLiteral("⚠️ Avid Quarantined Files folder on %1 contains %2 MXF file(s)!")
                      .arg(task.locationName, QString::number(mxfCount)));
    else
        folderLog(QtInfoMsg, scannerCategory,
                  QStringLiteral("  Quarantined Files folder on %1 contains %2 non-MXF file(s)")
                      .arg(task.locationName, QString::number(fileCount)));
}

void MediaScanner::listMediaFolder(const ScanTask& task, LocalBirthTimes& birthTimes, int& unreadableNames,
                                   FolderResult& result, ListingScratch& scratch)
{
    listFolder(task.folderPath, birthTimes, unreadableNames, scratch);
    // An empty listing is an empty folder only if the folder still opens.
    if (scratch.files.isEmpty()) {
        const QString unreadable = folderListingError(task.folderPath);
        if (!unreadable.isEmpty()) {
            result.logs.append(LogMsg{QtCriticalMsg, scannerCategory,
                                      QStringLiteral("  Cannot read folder %1: %2").arg(task.folderPath, unreadable)});
            result.unreadable = true;
        }
    }
}

MediaScanner::ListedFile MediaScanner::statFile(const QString& path, LocalBirthTimes& birthTimes)
{
    ListedFile listed;
    listed.path = path;
    const QFileInfo info(path);
    listed.name = info.fileName();
    listed.absoluteFolder = info.absolutePath();
    listed.size = info.size();
    const QDateTime birth = info.birthTime();
    listed.created = birthTimes.at(birth.isValid(), birth.toMSecsSinceEpoch());
    return listed;
}

// The folder's media-named files in QDir's default order (by name, ignoring
// case), as QDir::Files lists them. QDir's own sorted listing costs several
// times the directory read on large folders, so the order is applied here on
// precomputed keys.
void MediaScanner::listFolder(const QString& folderPath, LocalBirthTimes& birthTimes, int& unreadableNames,
                              ListingScratch& scratch)
{
    const QList<FolderEntry> listing = listFolderEntries(folderPath, isListedMediaName, &unreadableNames);
    // The sort keys are the lower-case names, all in one text for the
    // folder: a key of its own per file would be freed as soon as the folder
    // is sorted, leaving a hole beside every record's texts in the heap.
    QString& keys = scratch.keys;
    std::vector<ListingScratch::SortEntry>& entries = scratch.order;
    keys.resize(0);
    entries.clear();
    qsizetype keyChars = 0;
    for (const FolderEntry& e : listing)
        keyChars += e.isDir ? 0 : e.name.size();
    keys.reserve(keyChars);
    entries.reserve(size_t(listing.size()));
    for (qsizetype i = 0; i < listing.size(); ++i) {
        const FolderEntry& e = listing.at(i);
        if (e.isDir)
            continue;
        const qsizetype start = keys.size();
        keys.append(e.name);
        entries.push_back(ListingScratch::SortEntry{start, e.name.size(), i});
    }
    // Lower case in place, as QString::toLower does it name by name: no
    // letter of these names changes length in lower case, or the keys would
    // not line up, so the names are lowered one by one where one might.
    bool inPlace = true;
    for (const QChar c : std::as_const(keys)) {
        if (c.isSurrogate() || c.unicode() == 0x130) {
            inPlace = false;
            break;
        }
    }
    if (inPlace) {
        keys = std::move(keys).toLower();
    } else {
        QString lowered;
        lowered.reserve(keyChars);
        for (ListingScratch::SortEntry& e : entries) {
            const QString key = listing.at(e.at).name.toLower();
            e.keyStart = lowered.size();
            e.keyLength = key.size();
            lowered.append(key);
        }
        keys = std::move(lowered);
    }
    const QStringView keyText(keys);
    std::sort(entries.begin(), entries.end(),
              [keyText](const ListingScratch::SortEntry& a, const ListingScratch::SortEntry& b) {
                  const int order = keyText.mid(a.keyStart, a.keyLength).compare(keyText.mid(b.keyStart, b.keyLength));
                  return order != 0 ? order < 0 : a.at < b.at;
              });
    const QString absoluteFolder = QFileInfo(folderPath + QLatin1String("/x")).absolutePath();
    QList<ListedFile>& out = scratch.files;
    out.clear();
    out.reserve(qsizetype(entries.size()));
    for (const ListingScratch::SortEntry& entry : entries) {
        const FolderEntry& e = listing.at(entry.at);
        ListedFile& file = out.emplaceBack();
        file.path.reserve(folderPath.size() + 1 + e.name.size());
        file.path.append(folderPath).append(QLatin1Char('/')).append(e.name);
        file.name = e.name;
        file.absoluteFolder = absoluteFolder;
        file.size = e.size;
        file.created = birthTimes.at(e.hasBirthTime, e.birthTimeMs);
    }
}

MediaFile MediaScanner::makeMediaFile(const QString& filePath, const QString& locationName, const QString& locationRoot,
                                      const QString& folderName, const PmrIndex& pmr, const QHash<QString, MdbMob>& mdb,
                                      int folderStatus)
{
    const QFileInfo info(filePath);
    ListedFile listed;
    listed.path = filePath;
    listed.name = info.fileName();
    listed.absoluteFolder = info.absolutePath();
    listed.size = info.size();
    listed.created = info.birthTime();
    PmrMatch match;
    const QString key = listed.name.normalized(QString::NormalizationForm_C).toLower();
    const QList<PmrEntry>* entries = nullptr;
    auto byName = pmr.byName.constFind(key);
    if (byName != pmr.byName.constEnd() && !byName->isEmpty()) {
        entries = &*byName;
    } else {
        const qsizetype keyDot = key.lastIndexOf(QLatin1Char('.'));
        QString stem = keyDot > 0 ? key.left(keyDot) : key;
        stem.replace(QLatin1Char('.'), QLatin1Char('_'));
        auto byStem = pmr.byStem.constFind(stem);
        if (byStem != pmr.byStem.constEnd() && !byStem->isEmpty())
            entries = &*byStem;
    }
    if (entries) {
        const PmrEntry& entry = entries->constFirst();
        match = PmrMatch{entry.projectName, entry.fileMobId, entry.masterMobId};
    }
    MdbMatch mobs;
    mobs.folderHasMobs = !mdb.isEmpty();
    if (!match.mobId.isEmpty()) {
        auto mob = mdb.constFind(match.mobId);
        if (mob != mdb.constEnd())
            mobs.fileMob = &*mob;
    }
    if (!match.masterMobId.isEmpty() && match.masterMobId != match.mobId) {
        auto mob = mdb.constFind(match.masterMobId);
        if (mob != mdb.constEnd())
            mobs.masterMob = &*mob;
    }
    MediaFile file;
    fillMediaFile(file, listed, locationName, locationRoot, folderName, match, mobs, folderStatus);
    return file;
}

void MediaScanner::fillMediaFile(MediaFile& file, const ListedFile& listed, const QString& locationName,
                                 const QString& locationRoot, const QString& folderName, const PmrMatch& pmr,
                                 const MdbMatch& mdb, int folderStatus, SharedTexts* shared)
{
    file.filePath = listed.path;
    file.fileName = listed.name;
    const qsizetype dot = listed.name.lastIndexOf(QLatin1Char('.'));
    const QStringView suffix = dot < 0 ? QStringView() : QStringView(listed.name).mid(dot + 1);
    if (shared && isLowerCaseExtension(shared->extension, suffix)) {
        file.extension = shared->extension;
    } else {
        file.extension = QLatin1Char('.') + suffix.toString().toLower();
        if (shared)
            shared->extension = file.extension;
    }
    file.volumeName = locationName;
    file.volumeRoot = locationRoot;
    file.folder = folderName;
    // Only the file's header tells video from audio.
    file.kind = MediaFile::UnknownKind;

    if (shared && !shared->absoluteFolder.isNull() && shared->absoluteFolder == listed.absoluteFolder) {
        file.volumePath = shared->volumePath;
    } else {
        QStringView relative = listed.absoluteFolder;
        if (!locationRoot.isEmpty() && listed.absoluteFolder.startsWith(locationRoot)) {
            relative = relative.mid(locationRoot.size());
            while (!relative.isEmpty() && (relative.front() == u'/' || relative.front() == u'\\'))
                relative = relative.mid(1);
        }
        if (relative.isEmpty()) {
            file.volumePath = locationName;
        } else {
            file.volumePath = joinPath(locationName, relative);
        }
        if (shared) {
            shared->absoluteFolder = listed.absoluteFolder;
            shared->volumePath = file.volumePath;
        }
    }

    file.sizeBytes = listed.size;
    file.created = listed.created;
    file.nonPortable = isNonPortableName(file.fileName);

    file.project = pmr.project;
    file.mobId = pmr.mobId;
    file.masterMobId = pmr.masterMobId;

    if (mdb.fileMob)
        file.applyMdbRecord(*mdb.fileMob);
    if (mdb.masterMob)
        file.applyMdbRecord(*mdb.masterMob);

    if (file.project.isEmpty()) {
        file.noProject = false;
        if (folderStatus != MediaFile::DatabasesRead) {
            file.dbStatus = folderStatus;
            file.noReference = false;
            file.project = QStringLiteral("No database");
        } else {
            file.noReference = true;
            file.dbStatus = MediaFile::DatabasesRead;
            file.project = QStringLiteral("No reference");
        }
    }

    if (!file.mobId.isEmpty() && (file.noReference || file.dbStatus != MediaFile::DatabasesRead) && mdb.folderHasMobs)
        file.markNoProject();
}

void MediaScanner::parseMxfHeadersConcurrently(QList<MediaFile>& files, const SharedState& scan)
{
    QList<int> indices;
    for (int i = 0; i < files.size(); ++i) {
        const MediaFile& f = files.at(i);
        if (f.extension.endsWith(QLatin1String(".mxf"), Qt::CaseInsensitive) && f.sizeBytes > 1024)
            indices.append(i);
    }
    if (indices.isEmpty())
        return;

    const int count = int(indices.size());
    queueLog(QtInfoMsg, scannerCategory, QStringLiteral("Parsing MXF headers for %1 files").arg(count));
    emit scanProgress(0, count, QString());

    // The records move into the stage's shared state while the tasks run and
    // come back when the wait ends; a task writes its record only while the
    // scan thread still waits.
    struct HeaderStage
    {
        QList<MediaFile> records;
        std::atomic<qint64> totalBytes{0};
        std::atomic<qint64> largestRead{0};
        // Per item: the file gave no byte (gone, or its volume with it).
        std::vector<char> unread;
    };
    const auto stage = std::make_shared<HeaderStage>();
    stage->records = std::move(files);
    stage->unread.assign(size_t(count), 0);
    MediaFile* const records = stage->records.data();
    const auto paths = std::make_shared<std::vector<QString>>();
    paths->reserve(size_t(count));
    for (const int index : std::as_const(indices))
        paths->push_back(records[index].filePath);
    const auto order = std::make_shared<QList<int>>(std::move(indices));

    // One task per pool thread, each taking the next file until none is left.
    QThreadPool* const pool = scanThreadPool();
    const int tasks = std::max(1, std::min(count, pool->maxThreadCount()));
    const auto batch = std::make_shared<ScanBatch>(count, tasks);
    for (int t = 0; t < tasks; ++t) {
        pool->start([scan, batch, stage, records, paths, order] {
            batch->taskStarted();
            // QThreadStorage, not thread_local: see CONTRIBUTING.md.
            static QThreadStorage<TextPool> headerPools;
            TextPool& headerTexts = headerPools.localData();
            // Parsed headers wait here and go into their records a few dozen
            // at a time: one turn of the batch lock, shared by every task,
            // for many files rather than one a file.
            struct Parsed
            {
                int item;
                qint64 bytesRead;
                MxfHeaderInfo info;
                QString labelHex;
            };
            // The last essence label and its text: a volume's files mostly
            // share one, so the text is made once, not once a file.
            QByteArray lastLabel;
            QString lastLabelHex;
            std::vector<Parsed> parsed;
            parsed.reserve(headersPerDelivery);
            const auto applyParsed = [&] {
                for (const Parsed& p : parsed) {
                    // Only files of more than a header's worth are parsed, so
                    // nothing read means the file could not be read.
                    if (p.bytesRead == 0)
                        stage->unread[size_t(p.item)] = 1;
                    MediaFile& record = records[order->at(p.item)];
                    record.applyMxfHeader(p.info);
                    if (p.info.usable && !p.labelHex.isEmpty())
                        record.codecLabelHex = p.labelHex;
                }
            };
            for (int item = batch->nextItem(); item >= 0 && !scan->stopRequested; item = batch->nextItem()) {
                qint64 bytesRead = 0;
                MxfHeaderInfo info = parseMxfFile(paths->at(size_t(item)), &bytesRead);
                stage->totalBytes += bytesRead;
                qint64 largest = stage->largestRead.load();
                while (bytesRead > largest && !stage->largestRead.compare_exchange_weak(largest, bytesRead)) {
                }
                // The texts most files share, shared before the lock.
                headerTexts.share(info.codec);
                headerTexts.share(info.resolution);
                headerTexts.share(info.frameRate);
                headerTexts.share(info.bitDepth);
                // The label's text as the record keeps it; the label itself
                // is let go here rather than held until the delivery.
                QString labelHex;
                if (!info.essenceLabel.isEmpty()) {
                    if (info.essenceLabel != lastLabel) {
                        lastLabel = info.essenceLabel;
                        lastLabelHex = QString::fromLatin1(info.essenceLabel.toHex().toUpper());
                        headerTexts.share(lastLabelHex);
                    }
                    labelHex = lastLabelHex;
                    info.essenceLabel = QByteArray();
                }
                parsed.push_back(Parsed{item, bytesRead, std::move(info), std::move(labelHex)});
                const int n = batch->taskDone();
                const bool report = batch->progressDue(n);
                if (!report && parsed.size() < headersPerDelivery)
                    continue;
                batch->deliver([&] {
                    applyParsed();
                    // Reported only while the scan still waits: never after its result.
                    if (report)
                        scan->emitProgress(n, batch->count, records[order->at(item)].fileName);
                });
                parsed.clear();
            }
            batch->finish(applyParsed);
        });
    }
    std::vector<char> unread;
    batch->wait(*scan, [&] {
        files = std::move(stage->records);
        unread = std::move(stage->unread);
    });
    if (!scan->stopRequested)
        reportUnreadFiles(files, *order, unread);

    const qint64 total = stage->totalBytes.load();
    queueLog(QtInfoMsg, mxfCategory,
             QStringLiteral("MXF parse: %1 files, avg %2 KB/file, max %3 KB, total %4 MB read")
                 .arg(count)
                 .arg(total / count / 1024)
                 .arg(stage->largestRead.load() / 1024)
                 .arg(total / 1048576));
}

// Files the header stage could not read, folder by folder, with the system's
// reason for the first of each; every such folder makes the scan incomplete.
void MediaScanner::reportUnreadFiles(const QList<MediaFile>& files, const QList<int>& order,
                                     const std::vector<char>& unread)
{
    constexpr int foldersNamed = 20;
    QStringList folders;
    QHash<QString, QPair<int, QString>> byFolder; // count, first file
    for (size_t item = 0; item < unread.size() && item < size_t(order.size()); ++item) {
        if (!unread[item])
            continue;
        const QString& path = files.at(order.at(qsizetype(item))).filePath;
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
        auto entry = byFolder.find(folder);
        if (entry == byFolder.end()) {
            folders.append(folder);
            byFolder.insert(folder, qMakePair(1, path));
        } else {
            ++entry->first;
        }
    }
    for (qsizetype i = 0; i < folders.size() && i < foldersNamed; ++i) {
        const QPair<int, QString>& entry = byFolder.value(folders.at(i));
        QFile probe(entry.second);
        const QString why =
            probe.open(QIODevice::ReadOnly) ? QStringLiteral("no data could be read") : probe.errorString();
        queueLog(QtCriticalMsg, scannerCategory,
                 QStringLiteral("  %1 file(s) in %2 could not be read: %3")
                     .arg(QString::number(entry.first), folders.at(i), why));
    }
    if (folders.size() > foldersNamed)
        queueLog(
            QtCriticalMsg, scannerCategory,
            QStringLiteral("  ...and files in %1 more folder(s) could not be read").arg(folders.size() - foldersNamed));
    unreadFolders += int(folders.size());
}

qsizetype MediaScanner::recoverByUmid(QList<MediaFile>& files, ScanState& scan)
{
    // Every folder task of the scan has finished, so nothing writes the cache
    // now; the lock costs nothing.
    QMutexLocker lock(&scan.mdbCacheMutex);
    const QHash<QString, MdbTable>& mdbCache = scan.mdbCache;
    QHash<QString, QString> normalisedFolders;
    int recovered = 0;
    qsizetype reached = 0;
    for (MediaFile& file : files) {
        if (scan.stopRequested)
            break;
        ++reached;
        if (!(file.noReference || file.dbStatus != MediaFile::DatabasesRead) || file.umid.isEmpty() || file.badUmid)
            continue;
        const QString folder = QFileInfo(file.filePath).absolutePath();
        auto memo = normalisedFolders.find(folder);
        if (memo == normalisedFolders.end())
            memo = normalisedFolders.insert(folder, normalizePath(folder));
        const auto cached = mdbCache.constFind(*memo);
        if (cached == mdbCache.constEnd() || cached->mobs.empty())
            continue;
        // The table holds the ids as bytes; a text that is no UMID finds nothing.
        uchar id[umidByteCount];
        const MdbRawMob* raw = umidFromText(file.umid, id) ? findMdbMob(*cached, id) : nullptr;
        if (!raw) {
            const QString alternate = umidAlternateByteOrder(file.umid);
            if (!alternate.isEmpty() && umidFromText(alternate, id))
                raw = findMdbMob(*cached, id);
        }
        if (!raw)
            continue;
        const MdbMob mob = mdbMobAt(*cached, *raw);
        file.applyMdbRecord(mob);
        if (!mob.mobId.isEmpty())
            file.mobId = mob.mobId;
        file.markNoProject();
        ++recovered;
    }
    lock.unlock();
    if (recovered > 0)
        queueLog(QtInfoMsg, mdbCategory, QStringLiteral("Recovered %1 file(s) via MDB / UMID lookup").arg(recovered));
    return reached;
}

void MediaScanner::holdUnmatched(QList<MediaFile>& files, qsizetype from, bool headersRead, ScanState& scan)
{
    // The lookup by UMID never reached these records: one its folder's mob
    // database might still have placed is not shown as unreferenced, nor
    // as lying in a folder without a database.
    QMutexLocker lock(&scan.mdbCacheMutex);
    const QHash<QString, MdbTable>& mdbCache = scan.mdbCache;
    QHash<QString, bool> folderHasMobs;
    for (qsizetype i = from; i < files.size(); ++i) {
        MediaFile& file = files[i];
        if (!(file.noReference || file.dbStatus != MediaFile::DatabasesRead) || file.badUmid)
            continue;
        if (headersRead && file.umid.isEmpty())
            continue;
        const QString folder = QFileInfo(file.filePath).absolutePath();
        auto known = folderHasMobs.find(folder);
        if (known == folderHasMobs.end()) {
            const auto cached = mdbCache.constFind(normalizePath(folder));
            known = folderHasMobs.insert(folder, cached != mdbCache.constEnd() && !cached->mobs.empty());
        }
        if (*known)
            file.markMatchPending();
    }
}
