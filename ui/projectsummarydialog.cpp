#include "ui/projectsummarydialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QHeaderView>
#include <QMap>
#include <QSet>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/formatsize.h"
#include "core/numberlocale.h"
#include "ui/mainwindow.h"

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
        if (file.kind == 0)
            ++stats.videoCount;
        else if (file.kind == 1)
            ++stats.audioCount;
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
    auto* model = new QStandardItemModel(int(projects.size()), 5, dialog);
    model->setHorizontalHeaderLabels({QStringLiteral("Project"), QStringLiteral("Video"), QStringLiteral("Audio"),
                                      QStringLiteral("Bins"), QStringLiteral("Size")});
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
        ++row;
    }

    view->setModel(model);
    // Enabling sorting sorts at once by the header's indicator, which starts
    // descending; the rows stay in the order they were filled.
    view->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    view->setAlternatingRowColors(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(0, 180);
    view->verticalHeader()->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    return dialog;
}
