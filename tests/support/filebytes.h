#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The bytes of the file at `path`; empty where it cannot be opened.
QByteArray readAll(const QString& path);

// Writes `data` to `path`, creating its folder and replacing what was there;
// true when all of it was written.
bool writeFile(const QString& path, QByteArrayView data = "x");
