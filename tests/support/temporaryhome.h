#pragma once

#include <QString>

// The folders a test gives the program in place of the user's own: HOME, the
// data home (XDG_DATA_HOME: the desktop's trash, the log) and the journal
// folder (CLIPHARBOUR_OPLOG_DIR).
struct TemporaryHome
{
    QString home;
    QString dataHome;
    QString journalDir;

    // "home", "data" and "oplog" inside `root`.
    static TemporaryHome under(const QString& root);
};

// Whether QStandardPaths answers from its test folders below HOME or from
// the environment as set (XDG_DATA_HOME for the generic data folder).
enum class StandardPaths { TestMode, AsTheEnvironmentSays };

// Points HOME, XDG_DATA_HOME and CLIPHARBOUR_OPLOG_DIR of this process at
// `home`'s folders, before anything reads them. Creates none of them.
void setTemporaryHome(const TemporaryHome& home, StandardPaths paths = StandardPaths::TestMode);
