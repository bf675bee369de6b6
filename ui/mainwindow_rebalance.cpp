/*
 * Opens the rebalance dialog over the current scan, grouped by the roots groupByMxfRoot finds, and
 * rescans the affected volume once a plan has run. The root with the most files becomes the
 * dialog's default, and each root's label maps to its path, rescan root and row positions. Demo
 * dialogs are built from plan-making functions, and the dialog's log lines go to the "rebalance"
 * category.
 */
#include "ui/mainwindow.h"

#include <QHash>
#include <QMessageBox>

#include "rebalance/rebalanceplan.h"
#include "rebalance/scannedmxfroot.h"
#include "ui/rebalance/rebalancedialog.h"
#include "ui/table/mediatablemodel.h"

void MainWindow::onRebalance()
{
    // With no scan there is nothing to group, so the user is told to scan first.
    if (model->files().isEmpty()) {
        QMessageBox::information(this, tr("Rebalance"),
                                 tr("Please scan a volume first. I need to know where things are before I can "
                                    "rebalance them."),
                                 QMessageBox::Ok);
        return;
    }

    // The dialog gets positions in the table's own list, not copies.
    const QList<MediaFile>& files = model->files();
    const QList<ScannedMxfRoot> roots = groupByMxfRoot(files);

    QHash<QString, QString> volumeRoots;
    QHash<QString, QString> rescanRoots;
    QHash<QString, int> fileCounts;
    RebalanceDialog::ScannedFiles scanned;
    scanned.files = files;
    for (const ScannedMxfRoot& root : roots) {
        volumeRoots.insert(root.label, root.path);
        rescanRoots.insert(root.label, root.rescanRoot);
        fileCounts.insert(root.label, int(root.rows.size()));
        scanned.rowsByRoot.insert(root.path, root.rows);
    }

    // Checked after the loop. With no roots the maps stay empty, and the dialog is never opened.
    if (roots.isEmpty()) {
        QMessageBox::warning(this, tr("Rebalance"),
                             tr("No 'Avid MediaFiles/MXF' folders were found in the current scan. Rebalance only "
                                "operates on Avid's file structure."),
                             QMessageBox::Ok);
        return;
    }

    QString defaultLabel;
    int largest = -1;
    // The largest count wins. With a tie, the hash's iteration order decides, which is not fixed.
    for (auto it = fileCounts.cbegin(); it != fileCounts.cend(); ++it) {
        if (it.value() > largest) {
            largest = it.value();
            defaultLabel = it.key();
        }
    }
    logMessage(QtInfoMsg, QStringLiteral("rebalance"),
               QStringLiteral("Opening rebalance dialog (%1 volume(s), default '%2')")
                   .arg(volumeRoots.size())
                   .arg(defaultLabel));

    RebalanceDialog dialog(volumeRoots, scanned, defaultLabel, this);
    connect(&dialog, &RebalanceDialog::logMessage, this, &MainWindow::onRebalanceLog);
    dialog.exec();

    if (dialog.didRun()) {
        // The rescan root is found by the label of the volume the dialog ran on. An unknown label
        // gives an empty string and a warning in place of a scan.
        const QString volumeRoot = rescanRoots.value(dialog.runVolume());
        if (volumeRoot.isEmpty()) {
            logMessage(QtWarningMsg, QStringLiteral("rebalance"),
                       QStringLiteral("Couldn't determine volume path for re-scan; please scan manually"));
        } else {
            logMessage(QtInfoMsg, QStringLiteral("rebalance"),
                       QStringLiteral("Re-scanning '%1' after rebalance").arg(volumeRoot));
            startScan(QStringList{volumeRoot});
        }
    }
}

void MainWindow::onRebalanceLog(QtMsgType level, QString message)
{
    logMessage(level, QStringLiteral("rebalance"), message);
}

void MainWindow::openRebalanceDemo(RebalancePlan (*generator)())
{
    // The demo dialog is modeless and deletes itself when closed.
    auto* dialog = new RebalanceDialog(generator(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
