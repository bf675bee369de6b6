#pragma once

#include "core/mediafile.h"
#include "ops/mediamanager.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The child side of a test that runs the program's copy, move or delete in a
// process of its own (to kill it, or to record its steps): one run, as the
// program would start it. The parent writes a manifest (`manifestOf`) and
// starts its own executable with its child flag and the manifest's path;
// the child's `main` makes a ChildRun, adds what its test listens for, and
// returns `exec()`.
class ChildRun
{
public:
    // The manifest of one run: `op` is "copy", "move" or "delete"; each of
    // `files` is a `fileEntry`.
    static QJsonObject manifestOf(const QString& op, const QString& dest, const QJsonArray& files);
    // One file of the run, with the conflict policy it meets at the
    // destination (MediaManager::ConflictPolicy; -1: none).
    static QJsonObject fileEntry(const QString& path, int policy);

    // argv[2] names the manifest. Where `deleteBatchVar` is set in the
    // environment, it gives the files per batch of a delete run, so that one
    // run holds several.
    ChildRun(int& argc, char** argv, const char* deleteBatchVar);

    // Whether the manifest was read.
    bool ok() const { return loaded; }
    // Starts the run and returns once it has finished (the event loop's end).
    int exec();

    QCoreApplication app;
    QJsonObject manifest;
    QList<MediaFile> files;
    QHash<QString, MediaManager::ConflictPolicy> policies;
    MediaManager manager;

private:
    bool loaded = false;
};
