#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One file in the system trash with the record the trash keeps beside it
// (where it came from, when it was put there).
struct TrashedItem
{
    QString file;   // where the trashed file lies now; it may be gone
    QString record; // the trash's record of it
};

// The record the system trash keeps of the file now or formerly at
// `trashedPath`; empty when that is not a place in a system trash.
QString trashRecordOf(const QString& trashedPath);

// Moves the file at `path` into the system trash, as QFile::moveToTrash
// does, and says where it went in `location`. On Linux the move is Qt 6.4's
// own, into the trash folder and under the name Qt would choose, but the
// freedesktop record it writes has "Path=" URL-escaped as that trash's
// format wants (Qt writes it as it is, so a desktop restore reads
// "%A1" in a name as a byte and puts the file back under another name), and
// the rename never replaces a file. The caller commits the folders. On
// Windows the Recycle Bin is asked to take only a file it will keep: a file
// it would destroy instead (larger than the drive's bin may hold, a drive
// whose bin deletes at once or that has no bin) is left where it is and the
// call fails; a file that left its place with no place in the bin reported
// gives true and an empty `location`.
bool sendToSystemTrash(const QString& path, QString* location);

// Removes the record the system trash keeps of the file now or formerly at
// `trashedPath`, so the trash lists no dead entry once the file has been
// taken out or removed. Anything that is not in a system trash is left alone.
void removeTrashRecord(const QString& trashedPath);

// Removes a file from the system trash together with its record.
void removeFromTrash(const QString& trashedPath);

// The items of the system trash of `originalPath`'s volume whose record names
// `originalPath` and was written no earlier than `notBefore` (to the second),
// newest first. An item whose file is gone is listed too. A record left
// empty by a kill while the trash wrote it is taken by the trashed file's
// name and the record's time; callers check the file's size.
QList<TrashedItem> findTrashedItems(const QString& originalPath, const QDateTime& notBefore);

// Whether the system trash can take the file at `path` without the move
// hanging: Qt 6.4's move to the trash retries for ever when it cannot create
// the trash's record of the file (a name too long for the record's name, a
// read-only record folder, no free inode). Tries what the move will try
// first, in the trash folder the move will choose, and makes the trash
// folders the move would make. False where the move would hang. Always true
// on Windows.
bool systemTrashCanTake(const QString& path);
