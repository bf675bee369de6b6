#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// What became of the pre-flight test renames found under an MXF root.
struct ProbeRecoveryResult
{
    QStringList restored; // file names given back their own names
    QStringList stranded; // file names left in place
};

class Rebalancer : public QObject
{
    Q_OBJECT

public:
    // Gives every pre-flight probe file under the numbered folders of
    // `mxfRoot` its own name back, unless that name is taken. Any thread.
    static ProbeRecoveryResult recoverStrandedProbes(const QString& mxfRoot);
};
