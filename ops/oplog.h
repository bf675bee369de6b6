#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include "core/hiddennames.h"

class QFile;
class JournalLock;
struct ParsedJournal;

// One run's journal: a file of JSON lines, each committed to disk before the
// call that wrote it returns (between holdCommits() and commitHeld(), before
// commitHeld() returns), so a crash leaves exactly what was announced and
// what was settled. Created, written and destroyed on one worker thread.
// The journal is written and read back here (read()), so that its records'
// keys and names have one home.
class OpLog
{
public:
    enum Kind : int {
        Move = 0,
        Rebalance = 1,
        Delete = 2,
        Copy = 3,
    };

    explicit OpLog(Kind kind, const QJsonObject& meta, const QString& dir = QString());
    ~OpLog();

    OpLog(const OpLog&) = delete;
    OpLog& operator=(const OpLog&) = delete;

    bool isOpen() const;

    // Key of the begin record: the run holds the operating-system lock on
    // its journal file (platform/journallock.h) for as long as it writes it.
    static constexpr const char* LockKey = "lock";
    // Key of the begin record's meta object of a rebalance: its MXF root.
    static constexpr const char* MxfRootKey = "mxfRoot";
    // Key of the begin record's meta object of a copy or a move: the folder
    // its files go to.
    static constexpr const char* DestinationKey = "dest";

    // Keys of the op record beyond the four every op has.
    static constexpr const char* SourceIdKey = "srcId"; // identity of the source as the run found it
    static constexpr const char* TempKey = "tmp";       // marked name the copy is written under
    static constexpr const char* TempIdKey = "tmpId";   // identity of that file, in its own record
    static constexpr const char* ParkedIdKey = "dstId"; // identity of the file set aside at "parked"
    // Key of the "sum" record: the XXH3-64 of a finished copy, 16 hex digits.
    static constexpr const char* DigestKey = "xxh3";
    // What a temporary name is: the destination, this marker and a UUID.
    static constexpr const char* TempMarker = copyTempMarker.latin1();

    // `extra` holds further keys of the record (the ones above).
    int op(const QString& src, const QString& dst, qint64 bytes, const QString& parked,
           const QJsonObject& extra = QJsonObject());
    // The op's temporary file ("tmp") has been made, new only, and is the
    // file `tempId` names; written before any data goes into it.
    void tempMade(int id, const QString& tempId);
    // The op's copy is written whole and holds bytes of XXH3-64 `digest`;
    // on the disk before the copy is given its name, so that recovery can
    // know the file by its bytes wherever the volume keeps no file numbers.
    void copied(int id, quint64 digest);
    void done(int id, const QString& final = QString());
    void fail(int id, const QString& err, bool dirty = false);
    void skip(int id);
    void end(int ok, int fail, int skip, bool cancelled);

    // Group commits. Between holdCommits() and commitHeld() records are
    // written to the file but committed to disk together by commitHeld(),
    // which the caller must reach before it takes any step those records
    // announce. Returns false (and sets writeFailed) if the commit failed.
    void holdCommits();
    bool commitHeld();
    bool holdingCommits() const { return holding; }

    // Deletes an ended journal unless a dirty failure needs it at the next start.
    void removeIfClean();

    // Reads the whole journal through its open handle, every form a run of
    // this or an earlier version wrote; what is not a record is passed over.
    static ParsedJournal read(JournalLock& file);
    // The longest journal line that is read; a longer one is passed over
    // without being held, as damage.
    static constexpr qint64 MaxLineBytes = qint64(1) << 20;

    static bool canWrite();
    static QString defaultDir();
    // The random part of a journal's file name: what names the run's own
    // hidden files. Empty for a name that is not a journal's.
    static QString idOf(const QString& journalPath);
    static QString kindName(int kind);
    static Kind parseKind(const QString& text, bool* ok = nullptr);
    // Appends the recovered record to a journal that is not locked by a live
    // run (the path version takes the lock itself, never following a link).
    static bool appendRecovered(const QString& path, int reversed, int failed);
    static bool appendRecovered(JournalLock& journal, int reversed, int failed);
    static QString openFailedMessage(int kind);
    static QString stoppedWritingMessage();
    // What a copy, move or delete run says when its journal at `path` took
    // no more records: it stopped there, for it takes no step unrecorded.
    static QString runStoppedMessage(const QString& path);
    // The journal was opened and has since failed to take a record.
    bool broken() const { return !path.isEmpty() && writeFailed; }

    QString path;
    QFile* file = nullptr;
    int nextId = 0;
    bool ended = false;
    bool dirty = false;
    bool writeFailed = false;
    // The journal's lock was taken when the file was opened.
    bool locked = false;

private:
    void writeRecord(const QJsonObject& record);
    bool commitNow();

    bool holding = false;
    bool uncommitted = false;
};
