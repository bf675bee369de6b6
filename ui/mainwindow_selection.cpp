// The main window's side of the table's selection: the status-bar labels.
#include "ui/mainwindow.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/numberlocale.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatableview.h"

// Shows or hides the selection part of the status bar from the table's selected row count. With
// nothing selected, every selection widget is hidden and the manage button is disabled, and the
// old label texts are left in place.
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
        // Only the count label is written here; the size label's text is not set in this method.
        // Restarting the timer on each change pushes its timeout back while the selection keeps
        // changing.
        selectionSizeTimer->start();
    }
}

const MediaFile& MainWindow::fileAtProxyRow(int row) const
{
    return table->fileAtProxyRow(row);
}

QList<MediaFile> MainWindow::selectedFiles() const
{
    return table->selectedFiles();
}

QItemSelection MainWindow::selectionFromRows(const QList<int>& rows) const
{
    return table->selectionFromRows(rows);
}

void MainWindow::applyFilterKeepingSelection(const std::function<void()>& change)
{
    table->keepSelectionAcross(change);
}

qint64 MainWindow::sumSizeOfRows(int first, int last) const
{
    return proxy->sumSizeOfRows(first, last);
}

void MainWindow::onSelectionChanged()
{
    updateSelectionLabels();
}

void MainWindow::onSelectRelatives()
{
    table->selectRelatives();
}

void MainWindow::onInvertSelection()
{
    table->invertSelection();
}

void MainWindow::autoFitColumns()
{
    table->fitColumns();
}

void MainWindow::showTableContextMenu(QPoint pos)
{
    table->showContextMenu(pos);
}
