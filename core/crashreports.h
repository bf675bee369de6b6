#pragma once

#include <QString>
#include <QStringList>

// The folder in which the platform keeps applications' crash reports; empty
// where the platform has none that names reports after the program.
QString crashReportsDir();

// Copies "ClipHarbour*.ips" and "ClipHarbour*.crash" reports modified within
// `days` days from reportsDir into destDir, never overwriting one copied at an
// earlier start. Returns the destination paths of the reports copied now.
QStringList collectCrashReports(const QString& reportsDir, const QString& destDir, int days);
