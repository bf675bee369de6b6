/*
 * Writes every Qt message into one log file that is only appended to, and wipes the file once its
 * birth time is logWipeDays old. initLogging picks the folder, moves up a log left in a "logs"
 * subfolder, wipes an expired log, then opens or creates the file. It then enables debug for the
 * program's categories, writes a header and installs logMessageHandler, which passes each message
 * on to the handler it replaced. All file writes go through writeLocked under one mutex, so
 * several threads can log at once. Test hooks replace the clock and the birth-time reading and
 * stamping, and reset re-arms the once-only set-up.
 */
#include "core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>

#include "platform/filebirthtime.h"

namespace {

// State shared by every function here. The file and path are guarded by the mutex. Each of the
// three function fields replaces the real clock, birth-time reader or birth-time writer once it is
// set.
struct LogState
{
    QFile file;
    QMutex mutex;
    QString path;
    // The handler installed before ours; every message is also handed to it.
    QtMessageHandler previous = nullptr;
    // Makes initLogging run once until LoggingTestHooks::reset clears it.
    bool initialised = false;
    std::function<QDateTime()> clock;
    std::function<QDateTime(const QString&)> birthTimeReader;
    std::function<bool(QFileDevice&, const QDateTime&)> birthTimeWriter;
};

// Never destroyed: messages logged while other statics are torn down at exit
// must still find a valid file object and mutex.
LogState& logState()
{
    static LogState* const state = new LogState;
    return *state;
}

QDateTime wipeClockNow()
{
    const LogState& s = logState();
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

QDateTime birthTimeOf(const QString& path)
{
    const LogState& s = logState();
    if (s.birthTimeReader)
        return s.birthTimeReader(path);
    // The result is invalid on a file system that records no birth time, and logFileExpired then
    // never wipes the file.
    return QFileInfo(path).fileTime(QFileDevice::FileBirthTime);
}

bool stampBirthTime(QFileDevice& file, const QDateTime& time)
{
    const LogState& s = logState();
    if (s.birthTimeWriter)
        return s.birthTimeWriter(file, time);
    return setFileBirthTime(file, time);
}

void writeLocked(const QByteArray& bytes)
{
    LogState& s = logState();
    QMutexLocker lock(&s.mutex);
    // Writes are dropped silently before the file is opened, after reset closes it, or when
    // opening failed.
    if (!s.file.isOpen())
        return;
    s.file.write(bytes);
    // Flushing after every write keeps each line on disk even if the program dies right after it.
    s.file.flush();
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

QString headerText(const QString& path)
{
    const QString rule(56, QLatin1Char('='));
    // The header starts with an empty line because the file is appended to, which sets this start
    // apart from the previous run's last line.
    const QStringList lines{
        QString(),
        rule,
        QStringLiteral("%1 %2  (Qt %3)")
            .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(),
                 QString::fromLatin1(qVersion())),
        QStringLiteral("started   %1").arg(nowText()),
        QStringLiteral("os        %1").arg(QSysInfo::prettyProductName()),
        QStringLiteral("kernel    %1 %2").arg(QSysInfo::kernelType(), QSysInfo::kernelVersion()),
        QStringLiteral("arch      %1").arg(QSysInfo::currentCpuArchitecture()),
        QStringLiteral("host      %1").arg(QSysInfo::machineHostName()),
        QStringLiteral("locale    %1").arg(QLocale::system().name()),
        QStringLiteral("log       %1").arg(path),
        QStringLiteral("detail    full (clipharbour.*=debug) \u2014 wipes after %1 days").arg(logWipeDays),
        rule,
        QString(),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

QString logLevelLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("D");
    case QtWarningMsg:
        return QStringLiteral("W");
    case QtCriticalMsg:
        return QStringLiteral("E");
    case QtFatalMsg:
        return QStringLiteral("F");
    case QtInfoMsg:
        return QStringLiteral("I");
    }
    // This line is reached only for a value outside the five enumerators.
    return QStringLiteral("?");
}

bool logFileExpired(const QDateTime& birthTime, const QDateTime& now)
{
    // daysTo counts calendar days: with logWipeDays 30, a log born 30 days ago is wiped and one
    // born 29 days ago is kept.
    return birthTime.isValid() && birthTime.daysTo(now) >= logWipeDays;
}

void initLogging()
{
    LogState& s = logState();
    // A second call returns at once and keeps the first call's file, handler and header.
    if (s.initialised)
        return;
    s.initialised = true;

    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without an application data location, the log goes into ".clipharbour" under the home
    // folder.
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.clipharbour");
    QDir().mkpath(folder);

    const QString path = folder + QStringLiteral("/clipharbour.log");
    {
        QMutexLocker lock(&s.mutex);
        s.path = path;
    }

    const QString oldFolder = folder + QStringLiteral("/logs");
    // A log in a "logs" subfolder is moved up only when no log exists at the new path yet. The
    // subfolder is removed afterwards whether or not the move happened.
    if (QFileInfo(oldFolder).isDir()) {
        const QString oldLog = oldFolder + QStringLiteral("/clipharbour.log");
        if (QFileInfo::exists(oldLog) && !QFileInfo::exists(path))
            QFile::rename(oldLog, path);
        QDir(oldFolder).removeRecursively();
    }

    // The expired log is wiped before the file is opened, so the open below creates a fresh file.
    if (QFileInfo::exists(path) && logFileExpired(birthTimeOf(path), wipeClockNow()))
        QFile::remove(path);

    {
        QMutexLocker lock(&s.mutex);
        s.file.setFileName(path);
        // Existence is checked before the open, because opening in append mode creates the file.
        const bool existed = QFileInfo::exists(path);
        // A log recreated under the name just wiped would otherwise carry the
        // wiped file's birth time on Windows and be wiped again at every start.
        if (s.file.open(QIODevice::Append | QIODevice::Text) && !existed)
            stampBirthTime(s.file, wipeClockNow());
    }

    // This call replaces any filter rules that were set earlier.
    QLoggingCategory::setFilterRules(QStringLiteral("clipharbour.*.debug=true"));

    // The header goes straight to the file, since our handler is not installed yet.
    writeLocked(headerText(path).toUtf8());

    // Installed last, so messages logged during set-up reach only the previous handler.
    s.previous = qInstallMessageHandler(logMessageHandler);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message without a category is labelled "default".
    const QString category = context.category ? QString::fromUtf8(context.category) : QStringLiteral("default");
    QString line = QStringLiteral("%1 %2 [%3] %4").arg(nowText(), logLevelLetter(type), category, message);
    // The source location is appended only for warnings and worse, and only when the context
    // carries a file name; for example "<time> W [clipharbour.mxf] text  (reader.cpp:42)".
    const bool severe = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    if (severe && context.file)
        line += QStringLiteral("  (%1:%2)").arg(QString::fromUtf8(context.file), QString::number(context.line));
    line += QLatin1Char('\n');
    writeLocked(line.toUtf8());

    if (const QtMessageHandler previous = logState().previous)
        previous(type, context, message);
}

void writeConsoleLogLine(QtMsgType level, const QString& category, const QString& message)
{
    // The "console/" prefix sets the console pane's lines apart from lines logged through Qt.
    const QString line =
        QStringLiteral("%1 %2 [console/%3] %4\n").arg(nowText(), logLevelLetter(level), category, message);
    writeLocked(line.toUtf8());
}

QString logFilePath()
{
    LogState& s = logState();
    // The lock is taken because initLogging sets the path under the same mutex.
    QMutexLocker lock(&s.mutex);
    return s.path;
}

namespace LoggingTestHooks {

void setClock(std::function<QDateTime()> now)
{
    logState().clock = std::move(now);
}

void setBirthTimeReader(std::function<QDateTime(const QString&)> reader)
{
    logState().birthTimeReader = std::move(reader);
}

void setBirthTimeWriter(std::function<bool(QFileDevice& file, const QDateTime& time)> writer)
{
    logState().birthTimeWriter = std::move(writer);
}

void reset()
{
    LogState& s = logState();
    // The previous handler is put back only if initLogging installed ours. The clock and
    // birth-time hooks are left as they are.
    if (s.initialised)
        qInstallMessageHandler(s.previous);
    QMutexLocker lock(&s.mutex);
    s.file.close();
    s.path.clear();
    s.previous = nullptr;
    s.initialised = false;
}

} // namespace LoggingTestHooks
