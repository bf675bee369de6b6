/*
 * Launches copy, move and delete runs over the table's selected files and follows each run through
 * its signals to the end. performFileOperation opens a modal dialog, hands the files to the media
 * manager and sets the run's state: the title, total, skipped count, remove flag and paths to
 * drop. The progress, log and per-item handlers update that state while the run goes on, and
 * onOperationFinished logs the outcome, removes moved or deleted rows from the table and resets
 * the state. At start-up, recovery of interrupted operations runs on a pool thread and reports
 * back through a future watcher, and crash reports left by an earlier run are collected and
 * announced.
 */
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent>

#include "core/crashreports.h"
#include "core/logging.h"
#include "ops/mediamanager.h"
#include "ops/oplog.h"
#include "ops/oprecovery.h"
#include "ui/confirmaction.h"
#include "ui/fileops/clipharbourtrashdialog.h"
#include "ui/fileops/managemediadialog.h"
#include "ui/progressdialog.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/mediatableview.h"

namespace {

// The log category shared by every line a file operation writes.
const QString opsCategory = QStringLiteral("ops");

} // namespace

// ---- launching --------------------------------------------------------------

void MainWindow::onFileOperations()
{
    // Both this and the Copy request open the dialog as a copy. The operation actually run is read
    // back from the dialog afterwards.
    performFileOperation(ManageMediaDialog::Copy);
}

void MainWindow::onCopyToRequested()
{
    performFileOperation(ManageMediaDialog::Copy);
}

void MainWindow::onMoveToRequested()
{
    performFileOperation(ManageMediaDialog::Move);
}

void MainWindow::onDeleteRequested()
{
    performFileOperation(ManageMediaDialog::Delete);
}

void MainWindow::performFileOperation(int operation)
{
    // With nothing selected, no dialog opens.
    QList<MediaFile> files = table->selectedFiles();
    if (files.isEmpty())
        return;

    ManageMediaDialog dialog(files, this, operation);
    dialog.setObjectName(QStringLiteral("manageMediaDialog"));
    // The pointer refers to a dialog on this stack frame, so it is set only while exec runs.
    // dropRowsOfGoneVolumes uses it to take out the files of a volume that unmounted.
    manageMediaDialog = &dialog;
    const int answer = dialog.exec();
    manageMediaDialog = nullptr;
    // A volume that went while the dialog was open took its files out.
    files = dialog.selectedMedia();
    if (answer != QDialog::Accepted || files.isEmpty())
        return;

    // The journal is checked only after the user has accepted. Declining returns before any run
    // state is touched.
    if (!OpLog::canWrite()) {
        QMessageBox box(QMessageBox::Warning, tr("No crash protection"),
                        tr("ClipHarbour can't write its safety journal (the record used to undo an "
                           "interrupted operation). Check free space and permissions on your system "
                           "disk.\n\nIf this operation is interrupted, files cannot be put back "
                           "automatically. Continue anyway?"),
                        QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("noCrashProtectionBox"));
        if (!confirmAction(box, tr("Continue Anyway"), QMessageBox::DestructiveRole))
            return;
    }

    const QHash<QString, MediaManager::ConflictPolicy> policies = dialog.conflictPolicies();
    const ManageMediaDialog::Operation chosen = dialog.operation();
    const QString destination = dialog.destination();
    const bool preserve = dialog.preserveStructure();
    // Only a copy leaves the rows in the table; moved and deleted files are dropped from it when
    // the run ends.
    removeRowsAfterOperation = chosen != ManageMediaDialog::Copy;
    pathsToRemove.clear();
    // The count after the dialog's own drops; onOperationFinished uses it to work out how many
    // items never started.
    operationTotal = int(files.size());
    operationSkipped = 0;

    // The run logs its own start line when it begins.
    switch (chosen) {
    case ManageMediaDialog::Move:
        operationTitle = tr("Moving files...");
        // The files are moved into the manager and not read here again.
        mediaManager->executeMove(std::move(files), destination, preserve, policies);
        break;
    case ManageMediaDialog::Delete:
        operationTitle = tr("Deleting files...");
        mediaManager->executeDelete(std::move(files));
        break;
    // Copy and any other value go here.
    default:
        operationTitle = tr("Copying files...");
        mediaManager->executeCopy(std::move(files), destination, preserve, policies);
        break;
    }

    // The window goes busy only after the run has been handed off.
    setBusy(true);
    progressDialog()->begin(operationTitle);
}

// ---- the run's signals ----------------------------------------------------------

void MainWindow::onOperationProgress(QString fileName, int current, int total, double pct)
{
    Q_UNUSED(pct);
    // The percentage is ignored; the bar is driven by current and total alone.
    progressDialog()->setProgress(current, total);
    progressDialog()->setDetail(fileName);
}

void MainWindow::onOperationLog(QtMsgType level, QString message)
{
    logMessage(level, opsCategory, message);
    // Besides being logged, lines that start with "Verifying " replace the detail text while the
    // progress dialog shows.
    if (message.startsWith(QLatin1String("Verifying ")) && progressDialog()->isVisible())
        progressDialog()->setDetail(message);
}

void MainWindow::onOperationItemDone(QString fileName, QString filePath, bool success, QString error, bool skipped)
{
    // A skip arrives as a success with skipped set, and its reason is in error.
    if (success && skipped) {
        // The reasons read "Skipped (already exists)", "Skipped: …".
        ++operationSkipped;
        QString reason = error;
        // "Skipped (already exists)" becomes " (already exists)" after mid(7), giving "name
        // skipped (already exists)". Any other reason, such as "locked", gets ": " in front, and
        // an empty one adds nothing.
        if (reason.startsWith(QLatin1String("Skipped")))
            reason = reason.mid(7);
        else if (!reason.isEmpty())
            reason.prepend(QLatin1String(": "));
        logMessage(QtInfoMsg, opsCategory, fileName + QStringLiteral(" skipped") + reason);
    } else if (success)
        logMessage(QtInfoMsg, opsCategory, fileName + QStringLiteral(" done"));
    else
        logMessage(QtCriticalMsg, opsCategory, fileName + QStringLiteral(" FAILED: ") + error);
    // Only items that really completed are removed from the table; failed and skipped ones keep
    // their rows.
    if (success && !skipped && removeRowsAfterOperation)
        pathsToRemove.insert(filePath);
}

void MainWindow::onOperationFinished(int succeeded, int failed)
{
    // The cancel flag is read first, before setBusy(false).
    const bool cancelled = progressDialog()->cancelWasRequested();
    setBusy(false);
    // A run that ended before its last item says so, and how many it left
    // where they were.
    const int notStarted = operationTotal - succeeded - failed - operationSkipped;
    // Skipped items are counted as the run counts them.
    const QString skippedPart =
        operationSkipped > 0 ? QStringLiteral(", %1 skipped").arg(QString::number(operationSkipped)) : QString();
    // An early end logs a warning if anything failed or if it ended without a cancel. A cancel
    // with no failures is logged only as information.
    if (notStarted > 0)
        logMessage(failed > 0 || !cancelled ? QtWarningMsg : QtInfoMsg, opsCategory,
                   QStringLiteral("%1: %2 ok, %3 failed%4, %5 not started")
                       .arg(cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Stopped"),
                            QString::number(succeeded), QString::number(failed), skippedPart,
                            QString::number(notStarted)));
    else
        logMessage(failed > 0 ? QtWarningMsg : QtInfoMsg, opsCategory,
                   QStringLiteral("Complete: %1 ok, %2 failed%3")
                       .arg(QString::number(succeeded), QString::number(failed), skippedPart));

    if (removeRowsAfterOperation && !pathsToRemove.isEmpty()) {
        // The rows leave the model first, then the view's record of them; the labels and counts
        // are refreshed after.
        model->removeFilesByPath(pathsToRemove);
        table->forgetFiles(pathsToRemove);
        updateSelectionLabels();
        updateFilterTabCounts();
        countsTimer->start();
        logMessage(QtInfoMsg, opsCategory,
                   QStringLiteral("Removed %1 files from table").arg(QString::number(pathsToRemove.size())));
    }

    // Reset whether or not rows were removed, so the next run starts from zero.
    removeRowsAfterOperation = false;
    pathsToRemove.clear();
    operationTitle.clear();
    operationTotal = 0;
    operationSkipped = 0;
}

// ---- start-up notices -------------------------------------------------------------

void MainWindow::runStartupRecovery()
{
    // The watcher is owned by the window and deletes itself once its result is read.
    auto* watcher = new QFutureWatcher<OpRecovery::Summary>(this);
    watcher->setObjectName(QStringLiteral("recoveryWatcher"));
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onRecoveryWatcherFinished(watcher); });
    // The recovery runs on QtConcurrent's thread pool. Its finished signal is delivered to the
    // lambda on this window's thread.
    watcher->setFuture(QtConcurrent::run([] { return OpRecovery::run(QString()); }));
}

void MainWindow::onRecoveryWatcherFinished(QFutureWatcher<OpRecovery::Summary>* watcher)
{
    // A future that holds no result falls back to a default-constructed Summary.
    const OpRecovery::Summary summary = watcher->future().resultCount() > 0 ? watcher->result() : OpRecovery::Summary();
    // deleteLater is used because this runs inside the watcher's own signal.
    watcher->deleteLater();
    onRecoveryFinished(summary);
}

void MainWindow::onRecoveryFinished(const OpRecovery::Summary& summary)
{
    // Notices are logged even when nothing was recovered.
    for (const QString& notice : summary.notices)
        logMessage(QtWarningMsg, QStringLiteral("ops"), notice);
    // With no recovered operations and no failures, no box is shown.
    if (summary.operationsRecovered <= 0 && summary.failures <= 0)
        return;

    const bool failures = summary.failures > 0;
    const QString undone =
        failures ? QStringLiteral(", %1 couldn't be undone").arg(QString::number(summary.failures)) : QString();
    const int removed = summary.incompleteCopiesRemoved;
    // 0 removed adds nothing, 1 gives ", removed 1 incomplete copy", and 3 gives ", removed 3
    // incomplete copies".
    const QString incomplete = removed <= 0 ? QString()
        : removed == 1                      ? QStringLiteral(", removed 1 incomplete copy")
                                            : QStringLiteral(", removed %1 incomplete copies").arg(removed);
    logMessage(failures ? QtWarningMsg : QtInfoMsg, QStringLiteral("app"),
               QStringLiteral("Recovered %1 interrupted operation(s); %2 file(s) put back%3%4.")
                   .arg(QString::number(summary.operationsRecovered), QString::number(summary.filesPutBack), incomplete,
                        undone));

    QMessageBox box(failures ? QMessageBox::Warning : QMessageBox::Information,
                    tr("Recovered from an interrupted operation"), summary.messages.join(QLatin1Char('\n')),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("recoveryNotice"));
    // Plain text, so the joined messages are never read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MainWindow::checkForCrashReports()
{
    const QString logFolder = QFileInfo(logFilePath()).absolutePath();
    const QStringList copied = collectCrashReports(crashReportsDir(), logFolder, 30);
    // With no reports collected, the start-up goes on with no notice.
    if (copied.isEmpty())
        return;

    logMessage(QtWarningMsg, QStringLiteral("app"),
               QStringLiteral("ClipHarbour quit unexpectedly. \u2014 %1 report(s) saved. Go to Help > "
                              "Reveal Logs to send them.")
                   .arg(QString::number(copied.size())));
    QMessageBox box(QMessageBox::Information, tr("ClipHarbour closed unexpectedly"),
                    tr("ClipHarbour quit unexpectedly. A crash report has been saved with your logs.\n\n"
                       "Go to Help > Reveal Logs to send them to the developer."),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("crashReportsNotice"));
    box.exec();
}

void MainWindow::showClipHarbourTrashDialog(QString trashFolderPath, int fileCount)
{
    // The dialog's log lines are sent to the ops category through this callback.
    ClipHarbourTrashDialog::run(this, trashFolderPath, fileCount,
                                [this](QtMsgType level, const QString& text) { logMessage(level, opsCategory, text); });
}
