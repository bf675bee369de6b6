#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Receives one line per way of revealing that failed.
using RevealLog = std::function<void(QtMsgType level, const QString& message)>;

// Asks the system's file browser to show the existing file at `path` with the
// file selected. False when no way worked: the caller then opens
// `parentFolder` instead. A successful reveal logs nothing.
bool revealWithShell(const QString& path, const QString& parentFolder, const RevealLog& log);
