#pragma once

#include <QList>
#include <QString>

#include <vector>

#include "core/mediafile.h"

// The header line of an export, line feed included.
extern const char csvHeaderLine[];

// The field in double quotes, inner quotes doubled; a text that a spreadsheet
// would take for a formula (leading = + - @, tab or carriage return) gets an
// apostrophe in front.
QString csvQuote(const QString& text);

// One file's line of 22 fields, line feed included.
QString csvRow(const MediaFile& file);

// Writes the header and one line per file, UTF-8 with a byte-order mark, in
// text mode. True only when everything reached the file.
bool exportCsv(const QString& path, const QList<MediaFile>& files);
// The same for the files at the given positions of files, in that order.
bool exportCsv(const QString& path, const QList<MediaFile>& files, const std::vector<int>& rows);
