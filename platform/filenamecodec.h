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
// On Windows, false for a path with a component Windows reads as another
// name (nameWindowsMaps).
bool pathRoundTrips(const QString& path);

// Whether Windows, given this name in a path, opens another file than the
// one of that name: a name ending in a dot or a space (the path call drops
// them), or a device name (AUX, CON, NUL, PRN, COM0-9, LPT0-9 and the two
// with a superscript 1-3), in any case, with any extension and with spaces
// before it ("nul.mxf", "Con .mxf" name the device). "." and ".." are not
// names. The same answer on every system.
bool nameWindowsMaps(const QString& name);

// Whether any component of `path` (any separators; a drive or a share's
// server and name included) is one nameWindowsMaps holds for.
bool pathHasWindowsMappedName(const QString& path);
