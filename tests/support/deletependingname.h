#pragma once

#include <QString>
#include <QtGlobal>

// Deletes the file at `path` through a handle this object keeps open, as a
// program that holds a file with delete sharing leaves it when someone
// deletes it: on Windows the name stays taken ("delete pending") until the
// handle closes (release(), or the object going). Where the system frees a
// deleted name at once (Linux) nothing is held and pending() is false.
class DeletePendingName
{
public:
    explicit DeletePendingName(const QString& path);
    ~DeletePendingName();

    DeletePendingName(const DeletePendingName&) = delete;
    DeletePendingName& operator=(const DeletePendingName&) = delete;

    bool pending() const { return handle != -1; }
    void release();

private:
    qintptr handle = -1;
};
