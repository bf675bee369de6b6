#pragma once

#include <QString>
#include <QStringList>

// The folders a run changed names in, committed to disk once each: a rename
// is durable only once the folders on both sides are, and a folder the run
// made only once its parent is. Where names went in is committed before
// where they came out, so that a power cut between the two leaves a file
// under both names rather than under none. One run, one thread.
class FolderCommits
{
public:
    // Creates `folder` with its missing parents (QDir::mkpath) and notes the
    // parent of every folder it made. False when the folder is not there.
    bool makePath(const QString& folder);
    // `folder` was made by the run (its parent gained its name).
    void noteMade(const QString& folder);
    // `folder` gained a name (a file renamed or written into it).
    void noteInto(const QString& folder);
    // `folder` lost a name (a file renamed out of it or removed).
    void noteOutOf(const QString& folder);
    // A file whose bytes someone else wrote without committing them.
    void noteFile(const QString& path);

    // Commits the parents of the folders made so far; the names of a
    // finished copy are then reachable from above.
    bool commitMadeFolders();
    // Commits everything noted and not yet committed: made folders' parents,
    // the noted files, the folders names went into, then those they left.
    // False when the disk did not confirm one of them (`failed` names it).
    bool commitAll(QStringList* failed = nullptr);

private:
    static void add(QStringList& list, const QString& path);
    static bool commitFolders(QStringList& list, QStringList& committed, QStringList* failed);

    QStringList made;
    QStringList files;
    QStringList into;
    QStringList outOf;
};
