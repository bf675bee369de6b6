// The main window's side of the table's selection: the status-bar labels.
#include "ui/mainwindow.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/numberlocale.h"
#include "ui/table/mediatableview.h"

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
