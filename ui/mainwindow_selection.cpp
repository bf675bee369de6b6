// The main window's side of the table's selection: the status-bar labels and
// the hand-offs to the table's own selection tools.
#include "ui/mainwindow.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/numberlocale.h"
#include "ui/table/mediatableview.h"

const MediaFile& MainWindow::fileAtProxyRow(int row) const
{
    return table->fileAtProxyRow(row);
}

QList<MediaFile> MainWindow::selectedFiles() const
{
    return table->selectedFiles();
}

void MainWindow::onSelectionChanged()
{
    updateSelectionLabels();
}

void MainWindow::updateSelectionLabels()
{
    const qint64 count = table->selectedRowCount();
    const bool any = count > 0;
    manageMediaButton->setEnabled(any);
    selectionSeparator->setVisible(any);
    selectionLabel->setVisible(any);
    selectionSizeSeparator->setVisible(any);
    selectionSizeLabel->setVisible(any);
    if (any) {
        selectionLabel->setText(tr("%1 selected").arg(numberLocale().toString(count)));
        selectionSizeTimer->start();
    }
}

void MainWindow::onInvertSelection()
{
    table->invertSelection();
}

void MainWindow::onSelectRelatives()
{
    table->selectRelatives();
}

void MainWindow::showTableContextMenu(QPoint pos)
{
    table->showContextMenu(pos);
}
