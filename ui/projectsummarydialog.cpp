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
#include <QVBoxLayout>

#include <algorithm>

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

} // namespace

QDialog* projectSummaryDialog(QWidget* parent, const QList<MediaFile>& files)
{
    QMap<QString, ProjectStats> projects;
    // Bins already counted, per project, so the count stays linear.
    QHash<QString, QSet<QString>> seenBins;
    for (const MediaFile& file : files) {
        ProjectStats& stats = projects[file.project];
        stats.project = file.project;
        if (file.kind == MediaFile::Video) {
            ++stats.videoCount;
        } else if (file.kind == MediaFile::Audio) {
            ++stats.audioCount;
        } else {
            ++stats.noHeaderCount;
            stats.noHeaderBytes += file.sizeBytes;
        }
        stats.totalBytes += file.sizeBytes;
        if (!file.bin.isEmpty()) {
            QSet<QString>& seen = seenBins[file.project];
            if (!seen.contains(file.bin)) {
                seen.insert(file.bin);
                stats.bins.append(file.bin);
            }
        }
    }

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
