#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

struct FileIdentity;

// Rebuilds what a disk would hold after a power cut at any step of a recorded
// run (the log of tests/support/preload/fsrecorder.cpp): a folder's names
// are on the disk once the folder has been committed, a file's bytes once
// the file has been committed, and nothing else is.
class PowerCutReplay
{
public:
    struct Step
    {
        char kind = 0;
        QStringList fields; // after the kind
        QString text;       // the line as logged, for reports
    };

    // The recorder's name for a file: its device and number as it had
    // them during the run ("volume:file" in hexadecimal).
    static QString identityKey(const FileIdentity& identity);

    // Takes the tree below `root` as it is now as the disk's state before
    // the run: all of it durable.
    bool snapshotInitial(const QString& root);
    // Reads the log and the committed bytes; false when they cannot be read.
    bool load(const QString& logPath, const QString& blobPath, QString* error);

    const QList<Step>& steps() const { return recorded; }

    // The folders (relative paths below the root, "" for the root) whose
    // names after the steps up to `last` differ from what is on the disk.
    QStringList pendingFolders(int last) const;

    // Writes the durable tree after the steps up to `last` (-1: before the
    // first) into `root`, which is emptied first. The folders named in
    // `alsoCommitted` (as pendingFolders gives them) count as committed at
    // that point too. `identities` maps the identity a recorded file had (as
    // FileIdentity::toString writes it) to the relative path it was written
    // at (its identityKey); a file with two durable names is written at both.
    bool materialise(int last, const QStringList& alsoCommitted, const QString& root,
                     QHash<QString, QString>* identities, QString* error) const;

    // A digest of the tree materialise would write (names, bytes and
    // identities): equal signatures, equal trees.
    QByteArray signature(int last, const QStringList& alsoCommitted) const;

    // The bytes of every file commit, in the order of the steps.
    QList<QByteArray> committedContents() const;
    // The bytes the step at `index` committed; empty for other steps.
    QByteArray committedAt(int index) const;

private:
    struct Node
    {
        bool folder = false;
        QString identity;
        QMap<QString, int> live;
        QMap<QString, int> durable;
        QByteArray data;
    };
    struct State
    {
        QList<Node> nodes;
        QHash<QString, int> byIdentity;
        int root = -1;
    };

    static bool clearFolder(const QString& folder, QString* error);
    State stateAfter(int last) const;
    State durableState(int last, const QStringList& alsoCommitted) const;
    static void apply(State& state, const Step& step, const QByteArray& blob);
    void pendingBelow(const State& state, int node, const QString& relative, QStringList& out, QSet<int>& seen) const;
    bool writeTree(const State& state, int node, const QString& path, const QString& relative,
                   QHash<QString, QString>* identities, QSet<int>& onPath, QString* error) const;

    State initial;
    QList<Step> recorded;
    QByteArray blob;
};
