#include "ui/mainwindow.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QSet>
#include <QStringView>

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

    // One pass over the table's own list: each file's folder is looked up once
    // per folder, and the dialog gets positions in the list, not copies.
    struct Root
    {
        QString path;
        QString label;
        QString rescanRoot;
        QList<qsizetype> rows;
    };
    QList<Root> roots;
    QHash<QString, qsizetype> rootIndex;
    QSet<QString> usedLabels;
    QHash<QStringView, qsizetype> folderRoot; // -1: not in an MXF root
    QStringView lastFolder;
    qsizetype lastRoot = -1;
    const QList<MediaFile>& files = model->files();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const MediaFile& file = files.at(i);
        if (file.filePath.isEmpty())
            continue;
        const QStringView folderText = QStringView(file.filePath).left(file.filePath.lastIndexOf(QLatin1Char('/')));
        // A scan lists a folder's files together.
        if (!lastFolder.isNull() && folderText == lastFolder) {
            if (lastRoot >= 0)
                roots[lastRoot].rows.append(i);
            continue;
        }
        auto known = folderRoot.constFind(folderText);
        if (known == folderRoot.cend()) {
            const QString folder = QFileInfo(file.filePath).absolutePath();
            const QString root = QFileInfo(folder).absolutePath();
            qsizetype index = -1;
            if (QFileInfo(root).fileName().compare(QLatin1String("MXF"), Qt::CaseInsensitive) == 0) {
                index = rootIndex.value(root, -1);
                if (index < 0) {
                    QString base = file.volumeName;
                    if (base.isEmpty())
                        base = QFileInfo(file.volumeRoot).fileName();
                    if (base.isEmpty())
                        base = root;
                    QString label = base;
                    for (int n = 2; usedLabels.contains(label); ++n)
                        label = QStringLiteral("%1 (%2)").arg(base).arg(n);
                    usedLabels.insert(label);
                    index = roots.size();
                    rootIndex.insert(root, index);
                    roots.append(Root{root, label, file.volumeRoot, {}});
                }
            }
            known = folderRoot.insert(folderText, index);
        }
        lastFolder = folderText;
        lastRoot = *known;
        if (lastRoot >= 0)
            roots[lastRoot].rows.append(i);
    }

    QHash<QString, QString> volumeRoots;
    QHash<QString, QString> rescanRoots;
    QHash<QString, int> fileCounts;
    RebalanceDialog::ScannedFiles scanned;
    scanned.files = files;
    for (const Root& root : std::as_const(roots)) {
        volumeRoots.insert(root.label, root.path);
        rescanRoots.insert(root.label, root.rescanRoot);
        fileCounts.insert(root.label, int(root.rows.size()));
        scanned.rowsByRoot.insert(root.path, root.rows);
    }

    if (roots.isEmpty()) {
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

    RebalanceDialog dialog(volumeRoots, scanned, defaultLabel, this);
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
