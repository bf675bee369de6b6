#include "ui/projectsummarydialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QHeaderView>
#include <QMap>
#include <QMargins>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/formatsize.h"
#include "core/numberlocale.h"
#include "ui/mainwindow.h"
#include "ui/screenfit.h"

namespace {

QStandardItem* numberItem(const QString& text, qlonglong value)
{
    auto* item = new QStandardItem(text);
    item->setData(value, Qt::UserRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

// A name in the file list, compared unit by unit with no copy: the short
// names of a scan compare faster so than through QString's own comparison.
// It points into a string of the list, which outlives the gathering.
struct NameKey
{
    QStringView text;

    friend bool operator==(NameKey a, NameKey b) noexcept
    {
        return a.text.size() == b.text.size()
            && (a.text.data() == b.text.data()
                || std::memcmp(a.text.data(), b.text.data(), size_t(a.text.size()) * sizeof(QChar)) == 0);
    }
};

size_t qHash(NameKey key, size_t seed = 0) noexcept
{
    return qHash(key.text, seed);
}

// One project's totals over a run of files, and the bins seen so far.
struct Gathered
{
    ProjectStats stats;
    QSet<NameKey> seenBins;
    // The bin of the project's last file: files of one bin often follow
    // each other, and that bin needs no lookup.
    const QString* lastBin = nullptr;
};

// The totals of files [begin, end), per project in order of first appearance.
struct Slice
{
    // What touchTexts read; kept so the reads stay.
    uint touched = 0;
    QHash<NameKey, qsizetype> index;
    std::vector<Gathered> projects;
};

// Each record's texts lie elsewhere on the heap. The gathering's lookups
// depend on them and wait for each in turn; a plain pass that reads one unit of
// each text of a block of rows first lets the processor fetch them all at once,
// and the gathering then finds them in the cache.
constexpr qsizetype textsTouchedAhead = 256;

uint touchTexts(const QList<MediaFile>& files, qsizetype begin, qsizetype end)
{
    uint sum = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const MediaFile& file = files.at(i);
        if (!file.project.isEmpty())
            sum += file.project.front().unicode();
        if (!file.bin.isEmpty())
            sum += file.bin.front().unicode();
    }
    return sum;
}

Slice gatherSlice(const QList<MediaFile>& files, qsizetype begin, qsizetype end)
{
    Slice slice;
    // The project of the last file: files of one project often follow each
    // other, and that project needs no lookup.
    const QString* lastProject = nullptr;
    qsizetype lastIndex = 0;
    qsizetype touchedTo = begin;
    for (qsizetype i = begin; i < end; ++i) {
        if (i == touchedTo) {
            touchedTo = std::min(end, i + textsTouchedAhead);
            slice.touched += touchTexts(files, i, touchedTo);
        }
        const MediaFile& file = files.at(i);
        if (!lastProject || !(NameKey{file.project} == NameKey{*lastProject})) {
            auto found = slice.index.constFind(NameKey{file.project});
            if (found == slice.index.constEnd()) {
                found = slice.index.insert(NameKey{file.project}, qsizetype(slice.projects.size()));
                slice.projects.emplace_back();
                slice.projects.back().stats.project = file.project;
            }
            lastProject = &file.project;
            lastIndex = *found;
        }
        Gathered& gathered = slice.projects[size_t(lastIndex)];
        ProjectStats& stats = gathered.stats;
        if (file.kind == MediaFile::Video) {
            ++stats.videoCount;
        } else if (file.kind == MediaFile::Audio) {
            ++stats.audioCount;
        } else {
            ++stats.noHeaderCount;
            stats.noHeaderBytes += file.sizeBytes;
        }
        stats.totalBytes += file.sizeBytes;
        if (!file.bin.isEmpty() && (!gathered.lastBin || !(NameKey{file.bin} == NameKey{*gathered.lastBin}))) {
            if (!gathered.seenBins.contains(NameKey{file.bin})) {
                gathered.seenBins.insert(NameKey{file.bin});
                stats.bins.append(file.bin);
            }
            gathered.lastBin = &file.bin;
        }
    }
    return slice;
}

// The totals of every project, gathered in slices on the pool and added up in
// the slices' order, so each project's bins keep their order of first
// appearance in the list.
QMap<QString, ProjectStats> gatherProjects(const QList<MediaFile>& files)
{
    const qsizetype n = files.size();
    const qsizetype sliceCount = n < 20000 ? 1 : std::max(1, QThreadPool::globalInstance()->maxThreadCount()) * 2;
    std::vector<std::pair<qsizetype, qsizetype>> bounds;
    for (qsizetype k = 0; k < sliceCount; ++k)
        bounds.emplace_back(n * k / sliceCount, n * (k + 1) / sliceCount);
    const QList<Slice> slices = QtConcurrent::blockingMapped<QList<Slice>>(
        bounds, [&files](const std::pair<qsizetype, qsizetype>& b) { return gatherSlice(files, b.first, b.second); });

    QMap<QString, Gathered> total;
    for (const Slice& slice : slices) {
        for (const Gathered& part : slice.projects) {
            auto it = total.find(part.stats.project);
            if (it == total.end()) {
                total.insert(part.stats.project, part);
                continue;
            }
            ProjectStats& stats = it->stats;
            stats.videoCount += part.stats.videoCount;
            stats.audioCount += part.stats.audioCount;
            stats.noHeaderCount += part.stats.noHeaderCount;
            stats.noHeaderBytes += part.stats.noHeaderBytes;
            stats.totalBytes += part.stats.totalBytes;
            for (const QString& bin : part.stats.bins) {
                if (!it->seenBins.contains(NameKey{bin})) {
                    it->seenBins.insert(NameKey{bin});
                    stats.bins.append(bin);
                }
            }
        }
    }
    QMap<QString, ProjectStats> projects;
    for (auto it = total.cbegin(); it != total.cend(); ++it)
        projects.insert(it.key(), it->stats);
    return projects;
}

} // namespace

QDialog* projectSummaryDialog(QWidget* parent, const QList<MediaFile>& files)
{
    const QMap<QString, ProjectStats> projects = gatherProjects(files);

    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QCoreApplication::translate("ProjectSummary", "Project Summary"));
    dialog->resize(600, 380);
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    auto* view = new QTableView(dialog);
    view->setObjectName(QStringLiteral("summaryTable"));
    auto* model = new QStandardItemModel(int(projects.size()), 6, dialog);
    model->setHorizontalHeaderLabels({QStringLiteral("Project"), QStringLiteral("Video"), QStringLiteral("Audio"),
                                      QStringLiteral("Bins"), QStringLiteral("Size"), QStringLiteral("No Header")});
    model->setSortRole(Qt::UserRole);

    QLocale& locale = numberLocale();
    int row = 0;
    for (const ProjectStats& stats : std::as_const(projects)) {
        auto* name = new QStandardItem(projectIcon(stats.project), stats.project);
        name->setData(stats.project, Qt::UserRole);
        name->setEditable(false);
        model->setItem(row, 0, name);
        model->setItem(row, 1, numberItem(locale.toString(stats.videoCount), stats.videoCount));
        model->setItem(row, 2, numberItem(locale.toString(stats.audioCount), stats.audioCount));
        model->setItem(row, 3, numberItem(locale.toString(stats.bins.size()), stats.bins.size()));
        model->setItem(row, 4, numberItem(formatSize(stats.totalBytes), stats.totalBytes));
        const QString unread = stats.noHeaderCount == 0
            ? locale.toString(0)
            : QStringLiteral("%1 (%2)").arg(locale.toString(stats.noHeaderCount), formatSize(stats.noHeaderBytes));
        model->setItem(row, 5, numberItem(unread, stats.noHeaderCount));
        ++row;
    }

    view->setModel(model);
    // Enabling sorting sorts at once by the header's indicator, which starts
    // descending; the rows stay in the order they were filled.
    view->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    // Every value shows whole: each column as wide as its widest text (the
    // project names at least 180), and the dialog wide enough for them all.
    int columnsWidth = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QAbstractItemView* cells = view;
        int width = std::max(cells->sizeHintForColumn(column), view->horizontalHeader()->sectionSizeHint(column));
        if (column == 0)
            width = std::max(180, width);
        view->setColumnWidth(column, width);
        columnsWidth += width;
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    const QMargins margins = layout->contentsMargins();
    const int needed = columnsWidth + 2 * view->frameWidth() + margins.left() + margins.right()
        + view->verticalScrollBar()->sizeHint().width();
    // Never wider than the screen it opens on; a name longer than that scrolls.
    int width = std::max(600, needed);
    if (const QScreen* screen = parent ? parent->screen() : nullptr)
        width = std::min(width, std::max(600, screen->availableGeometry().width()));
    dialog->resize(width, 380);
    fitToScreen(dialog);
    return dialog;
}
