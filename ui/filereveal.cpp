/*
 * Reveals a path in the file browser: an existing file goes to the platform reveal, which falls
 * back to opening its parent folder; a missing file goes straight to that folder.
 */
#include "ui/filereveal.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

void revealInFileBrowser(const QString& path, const RevealLog& log)
{
    if (path.isEmpty()) {
        log(QtCriticalMsg, QStringLiteral("No file path to reveal"));
        return;
    }
    const QFileInfo file(path);
    const QString parent = file.absolutePath();
    if (file.exists()) {
        // A false return means the shell could not select the file; the folder still opens.
        if (!revealWithShell(path, parent, log))
            openParentFolder(parent, log);
        return;
    }
    log(QtWarningMsg, QStringLiteral("File not found, opening parent folder: %1").arg(parent));
    openParentFolder(parent, log);
}

void openParentFolder(const QString& folder, const RevealLog& log)
{
    if (folder.isEmpty() || !QDir(folder).exists()) {
        log(QtCriticalMsg, QStringLiteral("Cannot reveal: file and parent folder are both unreachable"));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        log(QtWarningMsg, QStringLiteral("Couldn't open the parent folder: %1").arg(folder));
}
