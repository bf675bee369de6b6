#pragma once

#include <QString>
#include <QtGlobal>

// Pages of the file that the system holds in memory now; -1 where that
// cannot be told.
qint64 residentPages(const QString& path);

// Caps the size to which this process may grow any file, until the object
// goes; writes past it fail instead of ending the process. `ok` is false
// where the platform has no such cap.
class FileSizeCap
{
public:
    FileSizeCap();
    ~FileSizeCap();
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

    bool supported() const;
    // Safe to call from any thread; true when the cap is in force.
    bool cap(qint64 bytes);

private:
    struct Saved;
    Saved* saved = nullptr;
};
