#include "ui/mainwindow.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QSet>

#include "rebalance/rebalanceplan.h"
#include "ui/mediatablemodel.h"
#include "ui/rebalancedialog.h"

void MainWindow::onRebalance()
{
    if (model->files().isEmpty()) {
        QMessageBox::information(this, tr("Rebalance"),
                                 tr("Please scan a volume first. I need to know where things are before I can "
                                    "rebalance them."),
                                 QMessageBox::Ok);
        return;
    }

    QHash<QString, QString> rootLabel;
    QSet<QString> usedLabels;
    QHash<QString, QString> volumeRoots;
    QHash<QString, QList<MediaFile>> filesByRoot;
    QHash<QString, QString> rescanRoots;
    QHash<QString, int> fileCounts;
    for (const MediaFile& file : model->files()) {
        if (file.filePath.isEmpty())
            continue;
        const QString folder = QFileInfo(file.filePath).absolutePath();
        const QString root = QFileInfo(folder).absolutePath();
        if (QFileInfo(root).fileName().compare(QLatin1String("MXF"), Qt::CaseInsensitive) != 0)
            continue;
        auto found = rootLabel.constFind(root);
        if (found == rootLabel.cend()) {
            QString base = file.volumeName;
            if (base.isEmpty())
                base = QFileInfo(file.volumeRoot).fileName();
            if (base.isEmpty())
                base = root;
            QString label = base;
            for (int n = 2; usedLabels.contains(label); ++n)
                label = QStringLiteral("%1 (%2)").arg(base).arg(n);
            found = rootLabel.insert(root, label);
            usedLabels.insert(label);
            volumeRoots.insert(label, root);
            rescanRoots.insert(label, file.volumeRoot);
        }
        filesByRoot[root].append(file);
        fileCounts[*found] += 1;
    }

    if (filesByRoot.isEmpty()) {
        QMessageBox::warning(this, tr("Rebalance"),
                             tr("No 'Avid MediaFiles/MXF' folders were found in the current scan. Rebalance only "
                                "operates on Avid's file structure."),
                             QMessageBox::Ok);
        return;
    }

    QString defaultLabel;
    int largest = -1;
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

    RebalanceDialog dialog(volumeRoots, filesByRoot, defaultLabel, this);
    connect(&dialog, &RebalanceDialog::logMessage, this, &MainWindow::onRebalanceLog);
    dialog.exec();

    if (dialog.didRun()) {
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
    auto* dialog = new RebalanceDialog(generator(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
