#include "platform/processalive.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <climits>

#include <signal.h>
#include <unistd.h>

namespace {

bool validPid(qint64 pid)
{
    return pid >= 1 && pid <= INT_MAX;
}

// /proc/PID/stat, split after the command name: the name is in parentheses
// and may itself hold blanks and parentheses, so the last ')' ends it.
QList<QByteArray> statFieldsAfterName(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    return line.mid(close + 1).simplified().split(' ');
}

qint64 bootTimeSeconds()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // /proc files report no size, so read to the end rather than ask atEnd().
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 value = line.mid(6).trimmed().toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

} // namespace

bool isProcessAlive(qint64 pid)
{
    if (!validPid(pid))
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    // A zombie has exited; only its parent has not collected it yet.
    const QList<QByteArray> fields = statFieldsAfterName(pid);
    if (!fields.isEmpty() && (fields.at(0) == "Z" || fields.at(0) == "X"))
        return false;
    return true;
}

QDateTime processStartTime(qint64 pid)
{
    if (!validPid(pid))
        return {};
    // Field 22 of the whole line is the start time in clock ticks after boot;
    // after the name (field 2) it is the 20th, counting the state as the first.
    const QList<QByteArray> fields = statFieldsAfterName(pid);
    if (fields.size() < 20)
        return {};
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const qint64 boot = bootTimeSeconds();
    if (!ok || ticks < 0 || ticksPerSecond <= 0 || boot < 0)
        return {};
    const qint64 ms = boot * 1000 + ticks * 1000 / ticksPerSecond;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}
