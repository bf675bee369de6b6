/*
 * Saves, for each of the three variables, whether it was set and its value, and also the test-mode
 * flag, before changing anything. The destructor can then restore each value, or unset a variable
 * that had no value.
 */
#include "scopedtemporaryhome.h"

#include <QStandardPaths>

ScopedTemporaryHome::ScopedTemporaryHome(const TemporaryHome& home, StandardPaths paths)
    : testMode(QStandardPaths::isTestModeEnabled())
{
    for (const char* name : {"HOME", "XDG_DATA_HOME", "CLIPHARBOUR_OPLOG_DIR"})
        saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    setTemporaryHome(home, paths);
    // Set explicitly because setTemporaryHome only ever turns test mode on; with
    // AsTheEnvironmentSays it must be off.
    QStandardPaths::setTestModeEnabled(paths == StandardPaths::TestMode);
}

ScopedTemporaryHome::~ScopedTemporaryHome()
{
    for (const Variable& variable : std::as_const(saved)) {
        if (variable.set)
            qputenv(variable.name, variable.value);
        else
            qunsetenv(variable.name);
    }
    QStandardPaths::setTestModeEnabled(testMode);
}
