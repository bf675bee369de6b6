/*
 * Shows the modal notice after files were moved into the program's own trash folder, then acts on
 * the button the user picked. run builds the message box and picks the informative text by whether
 * isRemoteVolume holds for the folder. After exec it either opens the folder in the system file
 * browser or hands over to emptyTrash. emptyTrash first counts the files and bytes below the
 * folder with countContents so the confirmation can name them, and removes the folder only if
 * confirmAction returns true. Outcomes the user would not otherwise see go to the Logger callback.
 */
#include "ui/fileops/clipharbourtrashdialog.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "core/formatsize.h"
#include "platform/volumekind.h"
#include "ui/confirmaction.h"

QString ClipHarbourTrashDialog::reasonText(bool networkVolume)
{
    // The reason that holds for the volume: a local disk's system trash can
    // be switched off or refuse a file, or not say where it put it.
    if (networkVolume)
        return tr("Network volumes only support permanent delete, so ClipHarbour has moved the file(s) to:\n\n"
                  "%1\n\nThese files can be restored by moving them back to their original location. "
                  "To permanently delete them, click \"Empty Trash\".");
    return tr("The system trash couldn't be used for these files here, so ClipHarbour has moved the file(s) "
              "to:\n\n%1\n\nThese files can be restored by moving them back to their original location. "
              "To permanently delete them, click \"Empty Trash\".");
}

void ClipHarbourTrashDialog::run(QWidget* parent, const QString& trashFolderPath, int fileCount, const Logger& log)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("clipHarbourTrashNotice"));
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(tr("ClipHarbour Trash"));
    box.setTextFormat(Qt::RichText);
    // %n picks the plural form from fileCount; rich text lets the <b> tag render.
    box.setText(tr("<b>%n file(s) moved to the ClipHarbour Trash</b>", nullptr, fileCount));
    // reasonText returns a template whose %1 is filled with the folder path here.
    box.setInformativeText(reasonText(isRemoteVolume(trashFolderPath)).arg(trashFolderPath));
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* takeMeThere = box.addButton(tr("Take Me There"), QMessageBox::ActionRole);
    QPushButton* empty = box.addButton(tr("Empty Trash"), QMessageBox::DestructiveRole);
    box.setDefaultButton(ok);
    box.exec();

    // Ok, or closing the box without a button, matches neither branch and does nothing.
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == takeMeThere) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(trashFolderPath)))
            log(QtWarningMsg, QStringLiteral("Couldn't open %1 in the file browser").arg(trashFolderPath));
    } else if (clicked == empty) {
        emptyTrash(parent, trashFolderPath, log);
    }
}

ClipHarbourTrashDialog::Contents ClipHarbourTrashDialog::countContents(const QString& folder)
{
    Contents contents;
    // QDir::Files without QDir::Hidden leaves hidden files and all directories out of the count;
    // an empty or missing folder gives zero files and zero bytes.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++contents.files;
        contents.bytes += it.fileInfo().size();
    }
    return contents;
}

void ClipHarbourTrashDialog::emptyTrash(QWidget* parent, const QString& trashFolderPath, const Logger& log)
{
    const Contents contents = countContents(trashFolderPath);

    QMessageBox confirm(parent);
    confirm.setObjectName(QStringLiteral("emptyTrashConfirmation"));
    confirm.setIcon(QMessageBox::Warning);
    confirm.setWindowTitle(tr("Empty the ClipHarbour Trash"));
    // Plain text, unlike the notice, so a path containing < or & shows as written.
    confirm.setTextFormat(Qt::PlainText);
    confirm.setText(
        tr("Permanently delete %n file(s) (%1) from:\n\n%2\n\nThis cannot be undone.", nullptr, contents.files)
            .arg(formatSize(contents.bytes), trashFolderPath));
    if (!confirmAction(confirm, tr("Empty Trash"), QMessageBox::DestructiveRole))
        return;

    // removeRecursively deletes the trash folder itself as well as its contents, and returns false
    // if any entry could not be removed.
    if (QDir(trashFolderPath).removeRecursively())
        log(QtInfoMsg, QStringLiteral("ClipHarbour Trash emptied: %1").arg(trashFolderPath));
    else
        log(QtCriticalMsg, QStringLiteral("Failed to empty ClipHarbour Trash: %1").arg(trashFolderPath));
}
