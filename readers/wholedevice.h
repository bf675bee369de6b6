#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QLoggingCategory>
#include <QString>

// Reads an open device from its current position to its end. QIODevice::readAll
// stops at a read error and returns what it had, which looks like a shorter
// file; here a read error is a failure: false, with the device's error string
// saying why, and `data` left empty.
bool readWholeDevice(QIODevice& device, QByteArray& data);

// The same, warning "cannot read" with `path` (which names the source) and
// the device's reason through `category` on failure.
bool readWholeDevice(QIODevice& device, QByteArray& data, const QString& path, const QLoggingCategory& (*category)());

// Opens the file at `path` and reads it whole with readWholeDevice. On
// failure warns "cannot open" or "cannot read", with the path and the
// system's reason, through `category`, and returns false with `data` empty.
bool readWholeFile(const QString& path, QByteArray& data, const QLoggingCategory& (*category)());
