#pragma once

#include "ops/foldercommits.h"
#include "ops/oplog.h"
#include "ops/parsedjournal.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Puts back what interrupted runs left behind, from the journals in the
// journal folder. Runs once at start on the thread pool; keeps no state.
// Which journals are undone and which ops a run could have written:
// ops/oprecovery.cpp; the undo itself: ops/oprecovery_undo.cpp.
class OpRecovery
{
public:
    struct Summary
    {
        int operationsRecovered = 0;
        int filesPutBack = 0;
        int failures = 0;
        QStringList messages;
        int incompleteCopiesRemoved = 0;
        // Lines for the console and the log, each said once: journals left
        // alone and why, or why nothing could be recovered at all.
        QStringList notices;
    };

    // What undoing one op needs of its journal beyond the op itself, and what
    // it cleared up besides the files it put back.
    struct UndoContext
    {
        QDateTime journalStarted;
        int incompleteCopiesRemoved = 0;
        // The folders the undo made; with those it renamed in and out of,
        // committed to disk before the journal is marked recovered.
        FolderCommits commits;
    };

    static Summary run(const QString& dir);
    static QList<ParsedJournal> listJournals(const QString& dir);
    static std::optional<ParsedJournal> parseJournal(const QString& path);

    // What undoing one op came to.
    enum UndoResult : int {
        PutBack = 0,       // the op's files are back where they were
        NothingToUndo = 1, // nothing needed, or nothing possible
        UndoFailed = 2,    // a line in `errors` says what is left
    };

    static UndoResult undoOp(OpLog::Kind kind, const JournalOp& op, QStringList& errors,
                             UndoContext* context = nullptr);
    static UndoResult undoMove(const JournalOp& op, QStringList& errors, UndoContext* context = nullptr);
    static UndoResult undoDelete(const JournalOp& op, QStringList& errors, UndoContext* context = nullptr);
    static bool restoreParked(const JournalOp& op, QStringList& errors, bool afterCopy);
    static QString restoreFailedMessage(const JournalOp& op, bool afterCopy);

    // Why `op` is not one a run of `kind` could have written (a path that is
    // not absolute, a parked or temporary name of the wrong shape, a delete
    // whose file did not go to a trash, a size out of range); empty when it
    // is. Recovery reports such an op and leaves everything it names alone.
    static QString implausibility(OpLog::Kind kind, const JournalOp& op);
    // The implausibility of each op of one journal, judged when first asked
    // for and then kept: the undo and the steps after it (the folders to
    // commit, the set-aside originals, the trash probes) go by one verdict,
    // and the files an op names are looked at once.
    class Verdicts
    {
    public:
        explicit Verdicts(const ParsedJournal& judged)
            : journal(judged)
            , found(judged.ops.size())
        {
        }
        // Empty when the op at `index` of the journal is plausible.
        const QString& of(qsizetype index);
        bool plausible(qsizetype index) { return of(index).isEmpty(); }

    private:
        const ParsedJournal& journal;
        QList<std::optional<QString>> found;
    };
    // Why `op` is not one of the run its journal's begin record describes:
    // a copy's or a move's destination lies below the run's destination and
    // carries the source's name or a Keep Both name of it; a delete's place
    // in the program's own trash mirrors the source's folder and name. Empty
    // when it is (and for a rebalance, whose ops are tied to its plan).
    static QString runMismatch(const ParsedJournal& journal, const JournalOp& op);
    static bool opBelongsToRun(const ParsedJournal& journal, const JournalOp& op)
    {
        return runMismatch(journal, op).isEmpty();
    }

    // The longest journal line that is read (OpLog::MaxLineBytes).
    static constexpr qint64 MaxLineBytes = OpLog::MaxLineBytes;

private:
    // After the undo of a journal's ops (ops/oprecovery_undo.cpp): the
    // originals an ended move set aside that are no longer wanted go, where
    // the journal shows whose they are; the lines say which stayed and why.
    static QStringList removeSettledParkedFiles(const ParsedJournal& journal, Verdicts& verdicts);
    // The trash probes a killed delete run left beside its files and in the
    // system trash go.
    static void removeTrashProbes(const ParsedJournal& journal, Verdicts& verdicts);
};
