#pragma once

#include <QString>

class QProcess;

// A folder whose file system takes names as NTFS, exFAT and SMB shares do:
// spellings that differ only in case or in Unicode normalisation name one
// file. On Linux a small pass-through FUSE file system over `backing`,
// mounted at `mountPoint` and unmounted when the object goes; on Windows
// the folder itself. `ok` is false where it cannot be had; `why` says so
// for a QSKIP.
class CaseFoldMount
{
public:
    CaseFoldMount(const QString& backing, const QString& mountPoint);
    ~CaseFoldMount();

    CaseFoldMount(const CaseFoldMount&) = delete;
    CaseFoldMount& operator=(const CaseFoldMount&) = delete;

    void unmount();

    bool ok = false;
    QString why;
    QString mountPoint;

private:
    QProcess* server = nullptr;
};
