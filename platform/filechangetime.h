#pragma once

#include <QString>
#include <QtGlobal>

// When the file at `path` (not following a link at its end) last changed in
// any way: its data, its size, its times or its attributes. Unlike the
// modification time no program can set it back, so a file rewritten in
// place with its modification time restored still shows the change. Linux
// gives the inode's change time in nanoseconds, Windows the ChangeTime of
// FILE_BASIC_INFO in 100-nanosecond steps; compare two values of one system.
// -1 when it cannot be read.
qint64 fileChangeTimeOf(const QString& path);
