// The main window's volumes and scans: the volume list, the scan road and
// the results it hands to the table.
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "core/formatsize.h"
#include "ops/mediamanager.h"
#include "platform/memoryadvice.h"
#include "scan/mediascanner.h"
#include "scan/volumemanager.h"
#include "ui/fileops/managemediadialog.h"
#include "ui/progressdialog.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/mediatableview.h"
#include "ui/volumelistwidget.h"

namespace {

constexpr int scanFitSampleRows = 200;

} // namespace

void MainWindow::onDetectVolumes()
{
    const QList<VolumeInfo> detected = volumeManager->listVolumes();
    volumeManager->volumes = detected;
    refreshVolumeList(detected);
}

void MainWindow::onVolumesChanged(QList<VolumeInfo> volumes)
{
    refreshVolumeList(volumes);
}

void MainWindow::refreshVolumeList(const QList<VolumeInfo>& volumes)
{
    QSet<QString> remaining = userPaths;
    // Added folders come back selected; those the user had deselected stay so.
    QSet<QString> deselected;
    QStringList listedBefore;
    for (int row = 0; row < volumeList->count(); ++row) {
        const QListWidgetItem* entry = volumeList->item(row);
        const QString root = entry->data(Qt::UserRole).toString();
        listedBefore.append(root);
        if (!entry->isSelected())
            deselected.insert(root);
    }
    volumeList->rebuildVolumes(volumes);

    QStringList goneRoots;
    for (const QString& root : std::as_const(listedBefore)) {
        if (userPaths.contains(root))
            continue;
        const bool stays = std::any_of(volumes.cbegin(), volumes.cend(),
                                       [&root](const VolumeInfo& volume) { return volume.rootPath == root; });
        if (!stays)
            goneRoots.append(root);
    }
    if (!goneRoots.isEmpty())
        dropRowsOfGoneVolumes(goneRoots, volumes);

    int withAvid = 0;
    for (const VolumeInfo& volume : volumes) {
        if (volume.hasAvidMediaFiles)
            ++withAvid;
        if (!remaining.isEmpty())
            remaining.remove(volume.rootPath);
    }
    for (const QString& path : std::as_const(remaining)) {
        addVolumePath(path);
        if (deselected.contains(path)) {
            QListWidgetItem* entry = volumeList->item(volumeList->count() - 1);
            if (entry->data(Qt::UserRole).toString() == path)
                entry->setSelected(false);
        }
    }

    logMessage(QtInfoMsg, QStringLiteral("volumes"),
               QStringLiteral("Found %1 volumes (%2 with Avid MediaFiles)").arg(volumes.size()).arg(withAvid));
}

namespace {

// Whether `path` lies inside the folder `root` (or is it).
bool isUnder(const QString& path, const QString& root)
{
    if (root.isEmpty() || !path.startsWith(root))
        return false;
    if (path.size() == root.size())
        return true;
    const QChar last = root.back();
    if (last == QLatin1Char('/') || last == QLatin1Char('\\'))
        return true;
    const QChar next = path.at(root.size());
    return next == QLatin1Char('/') || next == QLatin1Char('\\');
}

} // namespace

void MainWindow::dropRowsOfGoneVolumes(const QStringList& goneRoots, const QList<VolumeInfo>& volumes)
{
    // The rows of a volume that left the list name files that are no longer
    // there; a volume still listed that holds the path (one mounted inside
    // the gone one's folder) keeps its rows.
    QSet<QString> paths;
    QHash<QString, int> perRoot;
    for (const MediaFile& file : model->files()) {
        const auto gone = std::find_if(goneRoots.cbegin(), goneRoots.cend(),
                                       [&file](const QString& root) { return isUnder(file.filePath, root); });
        if (gone == goneRoots.cend())
            continue;
        const bool kept = std::any_of(volumes.cbegin(), volumes.cend(), [&file, &gone](const VolumeInfo& volume) {
            return volume.rootPath.size() > gone->size() && isUnder(file.filePath, volume.rootPath);
        });
        if (kept)
            continue;
        paths.insert(file.filePath);
        ++perRoot[*gone];
    }
    if (paths.isEmpty())
        return;
    if (manageMediaDialog) {
        QStringList rootsWithRows;
        for (const QString& root : goneRoots)
            if (perRoot.value(root) > 0)
                rootsWithRows.append(root);
        manageMediaDialog->dropGoneFiles(paths, rootsWithRows);
    }
    model->removeFilesByPath(paths);
    table->forgetFiles(paths);
    updateSelectionLabels();
    updateFilterTabCounts();
    countsTimer->start();
    for (const QString& root : goneRoots) {
        if (const int count = perRoot.value(root); count > 0)
            logMessage(QtWarningMsg, QStringLiteral("volumes"),
                       QStringLiteral("%1 is no longer mounted: removed its %2 files from the table")
                           .arg(root, QString::number(count)));
    }
}

void MainWindow::addVolumePath(const QString& path)
{
    if (volumeList->selectExisting(path))
        return;
    volumeList->appendFolder(path);
    userPaths.insert(path);
    logMessage(QtInfoMsg, QStringLiteral("volumes"), QStringLiteral("Added: %1").arg(path));
}

void MainWindow::onPathsDropped(QStringList paths)
{
    for (const QString& path : std::as_const(paths))
        addVolumePath(path);
}

void MainWindow::onCheckPermissions()
{
}

// ---- scans --------------------------------------------------------------------

QIcon projectIcon(const QString& project)
{
    QStyle* style = QApplication::style();
    if (project.compare(QLatin1String("No reference"), Qt::CaseInsensitive) == 0)
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    if (project.compare(QLatin1String("No database"), Qt::CaseInsensitive) == 0)
        return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    return style->standardIcon(QStyle::SP_DirIcon);
}

ProgressDialog* MainWindow::progressDialog()
{
    if (!progress) {
        progress = new ProgressDialog(this);
        progress->setObjectName(QStringLiteral("progress"));
        connect(progress, &ProgressDialog::cancelRequested, this, &MainWindow::onCancelRequested);
    }
    return progress;
}

void MainWindow::onScanClicked()
{
    const QStringList paths = volumeList->selectedRootPaths();
    if (!paths.isEmpty()) {
        startScan(paths);
        return;
    }
    QMessageBox::information(this, tr("No Volumes Selected"),
                             tr("Select at least one volume, or use \"Scan All Volumes\"."), QMessageBox::Ok);
}

void MainWindow::onScanAllClicked()
{
    QStringList paths = volumeManager->volumeRootPaths();
    for (const QString& path : std::as_const(userPaths)) {
        if (!paths.contains(path))
            paths.append(path);
    }
    logMessage(QtInfoMsg, QStringLiteral("scanner"), QStringLiteral("Scan All: %1 locations").arg(paths.size()));
    startScan(paths);
}

void MainWindow::startScan(const QStringList& paths)
{
    setBusy(true);
    progressDialog()->begin(tr("Scanning media..."));
    progressDialog()->setDetail(tr("Starting scan..."));
    scanTimer.start();
    scanWasCancelled = false;
    MediaScanner::Options options;
    options.paths = paths;
    scanner->startScan(options);
}

void MainWindow::onScanProgress(int current, int total, QString currentPath)
{
    progressDialog()->setProgress(current, total);
    progressDialog()->setDetail(QDir::toNativeSeparators(currentPath));
}

void MainWindow::onScanFinalising()
{
    progressDialog()->setProgress(0, 0);
    progressDialog()->setDetail(tr("Finalising..."));
}

void MainWindow::onCancelRequested()
{
    scanner->cancel();
    mediaManager->worker.stopRequested.store(true);
    logMessage(QtWarningMsg, QStringLiteral("app"), QStringLiteral("Cancel requested"));
}

void MainWindow::onScanCancelled()
{
    scanWasCancelled = true;
}

namespace {

// The files and bytes of each project of a scan's result, for the project list.
struct ProjectTotals
{
    int files = 0;
    qint64 bytes = 0;
};

struct ProjectListTotals
{
    // Where each project's totals are in `projects`.
    QHash<QString, qsizetype> index;
    std::vector<ProjectTotals> projects;
};

ProjectListTotals projectListTotals(const QList<MediaFile>& files)
{
    ProjectListTotals totals;
    // Each record's project text lies elsewhere on the heap: a plain pass over
    // a block of rows reads them all at once, so the lookups after it find them
    // in the cache instead of waiting for each in turn.
    constexpr qsizetype touchedAhead = 256;
    uint touched = 0;
    const QString* lastProject = nullptr;
    qsizetype lastIndex = 0;
    for (qsizetype begin = 0; begin < files.size(); begin += touchedAhead) {
        const qsizetype end = std::min(files.size(), begin + touchedAhead);
        for (qsizetype i = begin; i < end; ++i)
            touched += files.at(i).project.isEmpty() ? 0u : files.at(i).project.front().unicode();
        for (qsizetype i = begin; i < end; ++i) {
            const MediaFile& file = files.at(i);
            // Files of one folder follow each other and share their project.
            if (!lastProject || file.project != *lastProject) {
                auto found = totals.index.constFind(file.project);
                if (found == totals.index.constEnd()) {
                    found = totals.index.insert(file.project, qsizetype(totals.projects.size()));
                    totals.projects.emplace_back();
                }
                lastIndex = *found;
                lastProject = &file.project;
            }
            ProjectTotals& project = totals.projects[size_t(lastIndex)];
            ++project.files;
            project.bytes += file.sizeBytes;
        }
    }
    // Kept, so the reads above stay.
    volatile uint touchedSink = touched;
    Q_UNUSED(touchedSink);
    return totals;
}

} // namespace

void MainWindow::onScanFinished(QList<MediaFile> results)
{
    model->setFiles(results);
    // The table just replaced left its records' memory free in the heap,
    // which keeps it; given back off this thread, since that takes a while.
    QThreadPool::globalInstance()->start(&returnFreedMemory);
    table->forgetSelection();
    const qint64 elapsed = scanTimer.isValid() ? scanTimer.elapsed() : 0;
    // A cancelled scan's table holds only what was found up to the cancel.
    scanTimeLabel->setText(scanWasCancelled ? tr("Scan cancelled: partial table (%1 ms)").arg(elapsed)
                                            : tr("Scan: %1 ms").arg(elapsed));
    scanWasCancelled = false;

    const ProjectListTotals totals = projectListTotals(results);
    const QHash<QString, qsizetype>& projects = totals.index;
    QStringList names = projects.keys();
    std::sort(names.begin(), names.end());
    {
        // Rebuilding the list must not run the project filter once per change.
        const QSignalBlocker blocker(projectList);
        projectList->clear();
        for (const QString& name : std::as_const(names)) {
            const ProjectTotals& project = totals.projects[size_t(projects.value(name))];
            auto* item = new QListWidgetItem(projectIcon(name), name);
            item->setData(Qt::UserRole, name);
            item->setToolTip(tr("%1 files, %2").arg(QString::number(project.files), formatSize(project.bytes)));
            projectList->addItem(item);
        }
    }

    resetFilters();
    updateFilterTabCounts();
    countsTimer->start();
    // Measuring a cell costs the same at any table size; a sample of a few
    // hundred rows a column keeps the fit from dominating the hand-over.
    table->fitColumns(scanFitSampleRows);
    setBusy(false);
}
