#pragma once

#include <QDateTime>
#include <QFileDevice>
#include <QString>
#include <QtGlobal>

#include <functional>

// The program's log file "clipharbour.log" in the application data folder.
// initLogging() runs once, after the application and organisation names are set.
void initLogging();
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
void writeConsoleLogLine(QtMsgType level, const QString& category, const QString& message);
QString logFilePath();

// "D", "W", "E", "F", "I", or "?" for any other value.
QString logLevelLetter(QtMsgType type);

// The wipe age of the log file, in days.
inline constexpr int logWipeDays = 30;

// Whether a log file born at birthTime is old enough at `now` to be wiped.
// An invalid birth time (a file system that records none) never is.
bool logFileExpired(const QDateTime& birthTime, const QDateTime& now);

// Seams for tests only. Linux cannot set a file's birth time, so tests move
// the clock (or report a birth time) instead, and reset the once-only set-up.
namespace LoggingTestHooks {
void setClock(std::function<QDateTime()> now);
void setBirthTimeReader(std::function<QDateTime(const QString& path)> reader);
// Replaces the platform's stamping of a newly created log's birth time.
void setBirthTimeWriter(std::function<bool(QFileDevice& file, const QDateTime& time)> writer);
// Restores the previous handler, closes the file and re-arms initLogging().
void reset();
} // namespace LoggingTestHooks
