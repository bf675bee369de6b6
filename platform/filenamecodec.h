#pragma once

#include <QByteArray>
#include <QString>

// Whether a name as the file system holds it survives the way through the
// program's text and back: decoding it and encoding the text again gives the
// same bytes. A name that does not (bytes that are not UTF-8 on Linux) would
// be listed under the text of another name. Always true on Windows, whose
// names are UTF-16 already.
bool nameBytesRoundTrip(const QByteArray& nameBytes);

// Whether `path` names exactly one file of the file system: its text encodes
// to bytes that decode back to it, and no component of it is the lossy
// reading of a differently spelled name beside it (a name that is not UTF-8
// reads as U+FFFD and so looks like the valid name it is not). A run refuses
// a path for which this is false rather than act on some other file.
// Always true on Windows.
bool pathRoundTrips(const QString& path);
