#pragma once

#include "temporaryhome.h"

#include <QByteArray>
#include <QList>

// For one scope, what setTemporaryHome does for a whole test: HOME,
// XDG_DATA_HOME and CLIPHARBOUR_OPLOG_DIR point at `home`'s folders, and
// QStandardPaths answers from its test folders (TestMode) or from the
// environment as set (AsTheEnvironmentSays). When it goes, each variable is
// as it was before (unset where it was unset) and so is the test mode.
class ScopedTemporaryHome
{
public:
    explicit ScopedTemporaryHome(const TemporaryHome& home, StandardPaths paths = StandardPaths::TestMode);
    ~ScopedTemporaryHome();
    ScopedTemporaryHome(const ScopedTemporaryHome&) = delete;
    ScopedTemporaryHome& operator=(const ScopedTemporaryHome&) = delete;

private:
    struct Variable
    {
        const char* name;
        bool set;
        QByteArray value;
    };
    QList<Variable> saved;
    bool testMode;
};
