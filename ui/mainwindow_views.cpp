// The main window's views and tools: CSV export, reveal in the file browser,
// the bin filter, the about box and the project summary.
#include "ui/mainwindow.h"

#include <algorithm>

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPushButton>
#include <QtConcurrent>

#include <utility>
#include <vector>

#include "core/logging.h"
#include "ui/aboutdialog.h"
#include "ui/binfilter/binfilterdialog.h"
#include "ui/csvexporter.h"
#include "ui/filereveal.h"
#include "ui/projectsummarydialog.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/mediatableview.h"

// ---- CSV export -----------------------------------------------------------------

void MainWindow::onExportCsv()
{
    // The export works on a snapshot: the table's records (shared, not copied)
    // and the source rows to write, so the window neither copies records nor
    // waits for the write.
    // The selection is taken as source rows of the records as they are now: the
    // view may be re-sorted or re-filled while the dialogs below are open.
    std::vector<int> selectedSources = table->selectedSourceRows();
    // Paired with selectedSources: both are taken before any dialog opens, so the selected source
    // rows index into the same list of records they were picked from.
    const QList<MediaFile> filesWhenAsked = model->files();
    bool onlySelected = false;
    // Without a selection there is nothing to ask, and every visible row is exported.
    if (!selectedSources.empty()) {
        QMessageBox question(this);
        question.setWindowTitle(tr("Export CSV"));
        question.setText(tr("Export all rows, or only the selected rows?"));
        QPushButton* selectedButton = question.addButton(tr("Selected"), QMessageBox::AcceptRole);
        QPushButton* allButton = question.addButton(tr("All"), QMessageBox::AcceptRole);
        question.addButton(QMessageBox::Cancel);
        question.setDefaultButton(selectedButton);
        question.exec();
        // Cancel, or any other way out of the box, matches neither choice, so the export stops;
        // All leaves onlySelected false.
        if (question.clickedButton() == selectedButton)
            onlySelected = true;
        else if (question.clickedButton() != allButton)
            return;
    }

    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export CSV"), QDir::homePath() + QStringLiteral("/clipharbour_export.csv"), tr("CSV Files (*.csv)"));
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty())
        return;

    std::vector<int> rows;
    QList<MediaFile> files;
    if (onlySelected) {
        rows = std::move(selectedSources);
        files = filesWhenAsked;
    } else {
        // For all rows, the visible source rows and the records are both read now, after the
        // dialogs, so they match each other.
        rows = proxy->visibleSourceRows();
        files = model->files();
    }
    const qsizetype count = static_cast<qsizetype>(rows.size());
    // The same word goes into the start and finish log lines, e.g. "Exporting 12 selected records
    // to ...".
    const QString word = onlySelected ? QStringLiteral("selected records") : QStringLiteral("records");
    logMessage(QtInfoMsg, QStringLiteral("export"),
               QStringLiteral("Exporting %1 %2 to %3").arg(QString::number(count), word, path));

    // A second export to the same file would write into the first one's.
    ++exportsRunning;
    // The button and the menu action stay disabled while any export runs. exportsRunning counts
    // the exports, so only the last to finish enables the controls again.
    exportCsvButton->setEnabled(false);
    exportCsvAction->setEnabled(false);
    auto* watcher = new QFutureWatcher<bool>(this);
    // Runs on the GUI thread when the background write ends. The watcher is read and then deleted
    // later, and the captured values carry the log details to the finish handler.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, count, word] {
        const bool written = watcher->result();
        watcher->deleteLater();
        onExportCsvFinished(written, path, count, word);
    });
    watcher->setFuture(
        QtConcurrent::run([path, files, rows = std::move(rows)] { return exportCsv(path, files, rows); }));
}

void MainWindow::onExportCsvFinished(bool written, const QString& path, qsizetype rows, const QString& word)
{
    // Decrement first, then re-enable only when no export is left: with two overlapping exports
    // the controls come back once, when the second finishes.
    if (--exportsRunning == 0) {
        exportCsvButton->setEnabled(true);
        exportCsvAction->setEnabled(true);
    }
    if (written) {
        logMessage(QtInfoMsg, QStringLiteral("export"),
                   QStringLiteral("Exported %1 %2 to %3").arg(QString::number(rows), word, path));
    } else {
        // A failure is reported only through the log.
        logMessage(QtCriticalMsg, QStringLiteral("export"), QStringLiteral("Failed to write %1").arg(path));
    }
}

// ---- reveal ---------------------------------------------------------------------

void MainWindow::onRevealInFinder()
{
    const QList<MediaFile> files = table->selectedFiles();
    // Only the first selected file is revealed; with no selection nothing happens.
    if (files.isEmpty())
        return;
    revealInFileBrowser(files.constFirst().filePath, [this](QtMsgType level, const QString& message) {
        logMessage(level, QStringLiteral("reveal"), message);
    });
}

void MainWindow::onTableDoubleClicked(QModelIndex index)
{
    // The clicked index is not used: a double-click reveals the first selected file.
    Q_UNUSED(index);
    onRevealInFinder();
}

void MainWindow::onRevealLogs()
{
    revealInFileBrowser(logFilePath(), [this](QtMsgType level, const QString& message) {
        logMessage(level, QStringLiteral("app"), message);
    });
}

// ---- bin filter -----------------------------------------------------------------

void MainWindow::onFilterByBins()
{
    // The dialog is built and wired once and then kept; later calls only bring the same window
    // back to the front.
    if (!binFilterDialog) {
        binFilterDialog = new BinFilterDialog(this);
        binFilterDialog->setObjectName(QStringLiteral("binFilterDialog"));
        connect(binFilterDialog, &BinFilterDialog::filterChainChanged, this, &MainWindow::applyBinFilterToProxy);
        // Connected after the proxy slot, so the table is already filtered when the chips and
        // counts are rebuilt.
        connect(binFilterDialog, &BinFilterDialog::filterChainChanged, this, &MainWindow::onBinFilterChainChanged);
        connect(binFilterDialog, &BinFilterDialog::binLog, this, [this](QtMsgType level, const QString& message) {
            logMessage(level, QStringLiteral("binfilter"), message);
        });
    }
    binFilterDialog->show();
    binFilterDialog->raise();
    binFilterDialog->activateWindow();
}

void MainWindow::applyBinFilterToProxy(bool isActive, const QSet<QString>& acceptedMobs)
{
    // The proxy change runs inside keepSelectionAcross so the table's selection is carried over
    // the refilter.
    table->keepSelectionAcross([this, isActive, &acceptedMobs] { proxy->setBinFilterMobs(isActive, acceptedMobs); });
}

void MainWindow::onBinFilterChainChanged(bool isActive, const QSet<QString>& acceptedMobs, const QStringList& binNames)
{
    binFilterActive = isActive;
    // Names are kept only while the filter is active, so the chips show none once it is cleared.
    binFilterNames = isActive ? binNames : QStringList();
    rebuildFilterChips();
    const QString category = QStringLiteral("binfilter");
    if (isActive) {
        logMessage(QtInfoMsg, category,
                   QStringLiteral("Bin filter active \u2014 %1 MOBs accepted").arg(acceptedMobs.size()));
        if (!acceptedMobs.isEmpty() && model->rowCount() > 0) {
            logMessage(QtDebugMsg, category, QStringLiteral("Bin MOB sample   : %1").arg(*acceptedMobs.cbegin()));
            // The file sample is the first file that has a mob id to compare.
            const QList<MediaFile>& files = model->files();
            // Logs one accepted MOB and one file's ids at debug level, so a filter that matches
            // nothing can be compared by eye.
            const auto sample =
                std::find_if(files.cbegin(), files.cend(), [](const MediaFile& file) { return !file.mobId.isEmpty(); });
            if (sample != files.cend()) {
                logMessage(QtDebugMsg, category, QStringLiteral("File mobId sample: %1").arg(sample->mobId));
                logMessage(QtDebugMsg, category, QStringLiteral("File masterMobId   : %1").arg(sample->masterMobId));
            }
        }
    } else {
        logMessage(QtInfoMsg, category, QStringLiteral("Bin filter cleared"));
    }
    // The counts are refreshed through the timer rather than here.
    countsTimer->start();
}

// ---- about and summary ----------------------------------------------------------

void MainWindow::onAbout()
{
    aboutDialog(this)->show();
}

void MainWindow::onProjectSummary()
{
    // With no scanned records, the summary is refused with a notice instead of opening empty.
    if (model->rowCount() == 0) {
        QMessageBox::information(this, tr("Project Summary"),
                                 tr("Hold your horses! Scan some media first to see the project summary."),
                                 QMessageBox::Ok);
        return;
    }
    projectSummaryDialog(this, model->files())->show();
}
