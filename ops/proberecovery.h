#pragma once

#include <QString>
#include <QStringList>

// What became of the pre-flight test renames found under an MXF root.
struct ProbeRecoveryResult
{
    QStringList restored; // file names given back their own names
    QStringList stranded; // file names left in place
};

// Gives every pre-flight probe file (a rebalance's test rename) under the
// numbered folders of `mxfRoot` its own name back, unless that name is
// taken. Called before each rebalance and by the start-up recovery of a
// rebalance journal. Any thread.
ProbeRecoveryResult recoverStrandedProbes(const QString& mxfRoot);
