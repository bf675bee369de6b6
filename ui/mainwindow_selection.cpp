// The main window's selection: what is selected, the memory of it across
// filter changes, the selection tools and the table's context menu.
#include "ui/mainwindow.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "core/numberlocale.h"
#include "ui/escapemnemonics.h"
#include "ui/mediafilterproxy.h"
#include "ui/mediatablemodel.h"

namespace {

QString plural(qsizetype n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

} // namespace

void MainWindow::snapshotSelection()
{
    if (!rememberedStale)
        return;
    rememberedStale = false;
    rememberedSelection.clear();
    const QList<int> rows = selectedProxyRows();
    rememberedRows.clear();
    rememberedRows.reserve(static_cast<size_t>(rows.size()));
    // In source order through one mark per table row: no sort, however many
    // rows are selected.
    std::vector<bool> marked(static_cast<size_t>(model->rowCount()), false);
    for (int row : rows) {
        const int source = proxy->sourceRowOf(row);
        if (source >= 0)
            marked[static_cast<size_t>(source)] = true;
    }
    for (size_t source = 0; source < marked.size(); ++source) {
        if (marked[source])
            rememberedRows.push_back(static_cast<int>(source));
    }
    rememberedRowsValid = true;
}

const QSet<QString>& MainWindow::rememberedPaths()
{
    snapshotSelection();
    if (rememberedRowsValid) {
        rememberedSelection.clear();
        rememberedSelection.reserve(static_cast<qsizetype>(rememberedRows.size()));
        for (int source : rememberedRows)
            rememberedSelection.insert(model->fileAt(source).filePath);
        rememberedRows.clear();
        rememberedRowsValid = false;
    }
    return rememberedSelection;
}

bool MainWindow::hasRememberedSelection() const
{
    if (rememberedStale)
        return table->selectionModel()->hasSelection();
    return rememberedRowsValid ? !rememberedRows.empty() : !rememberedSelection.isEmpty();
}

QList<int> MainWindow::rememberedProxyRows() const
{
    // Marked per visible row and read out in order, rather than sorted.
    std::vector<bool> marked(static_cast<size_t>(proxy->rowCount()), false);
    qsizetype count = 0;
    auto addVisible = [this, &marked, &count](int source) {
        const int row = proxy->proxyRowOf(source);
        if (row >= 0 && !marked[static_cast<size_t>(row)]) {
            marked[static_cast<size_t>(row)] = true;
            ++count;
        }
    };
    if (rememberedRowsValid) {
        for (int source : rememberedRows)
            addVisible(source);
    } else if (!rememberedSelection.isEmpty()) {
        const QList<MediaFile>& files = model->files();
        for (qsizetype source = 0; source < files.size(); ++source) {
            if (rememberedSelection.contains(files.at(source).filePath))
                addVisible(int(source));
        }
    }
    QList<int> rows;
    rows.reserve(count);
    for (size_t row = 0; row < marked.size(); ++row) {
        if (marked[row])
            rows.append(static_cast<int>(row));
    }
    return rows;
}

void MainWindow::forgetSelection()
{
    rememberedSelection.clear();
    rememberedRows.clear();
    rememberedRowsValid = false;
    rememberedStale = false;
}

const MediaFile& MainWindow::fileAtProxyRow(int row) const
{
    return model->fileAt(proxy->sourceRowOf(row));
}

QList<int> MainWindow::selectedProxyRows() const
{
    QList<int> rows;
    const QItemSelectionModel* selectionModel = table->selectionModel();
    const QItemSelection selection = selectionModel->selection();
    if (selection.isEmpty())
        return rows;
    const int visible = proxy->rowCount();
    const int lastColumn = proxy->columnCount() - 1;
    std::vector<bool> seen(static_cast<size_t>(visible), false);
    for (const QItemSelectionRange& range : selection) {
        const bool wholeRows = range.left() == 0 && range.right() == lastColumn;
        const int top = std::max(range.top(), 0);
        const int bottom = std::min(range.bottom(), visible - 1);
        for (int row = top; row <= bottom; ++row) {
            if (seen[static_cast<size_t>(row)])
                continue;
            if (wholeRows || selectionModel->isRowSelected(row, QModelIndex())) {
                seen[static_cast<size_t>(row)] = true;
                rows.append(row);
            }
        }
    }
    return rows;
}

QList<MediaFile> MainWindow::selectedFiles() const
{
    const QList<int> rows = selectedProxyRows();
    QList<MediaFile> files;
    files.reserve(rows.size());
    for (int row : rows)
        files.append(fileAtProxyRow(row));
    return files;
}

QItemSelection MainWindow::selectionFromRows(const QList<int>& rows) const
{
    QItemSelection selection;
    qsizetype i = 0;
    while (i < rows.size()) {
        const int first = rows.at(i);
        int last = first;
        ++i;
        while (i < rows.size() && rows.at(i) == last + 1) {
            last = rows.at(i);
            ++i;
        }
        selection.append(QItemSelectionRange(proxy->index(first, 0), proxy->index(last, MediaTableModel::ColumnCount - 1)));
    }
    return selection;
}

void MainWindow::onSelectionChanged()
{
    if (!restoringSelection)
        rememberedStale = true;
    updateSelectionLabels();
}

// A model reset clears the view's selection without selectionChanged: the
// labels would go on showing the old selection. Rows that survive a removal
// come back selected.
void MainWindow::onTableRowsReplaced()
{
    if (hasRememberedSelection()) {
        restoringSelection = true;
        const QItemSelection restored = selectionFromRows(rememberedProxyRows());
        if (!restored.isEmpty())
            table->selectionModel()->select(restored, QItemSelectionModel::Select);
        restoringSelection = false;
    }
    updateSelectionLabels();
}

void MainWindow::updateSelectionLabels()
{
    qint64 count = 0;
    const QItemSelection selection = table->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection)
        count += range.bottom() - range.top() + 1;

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
    const int visible = proxy->rowCount();
    if (visible == 0)
        return;
    std::vector<bool> selected(static_cast<size_t>(visible), false);
    for (int row : selectedProxyRows())
        selected[static_cast<size_t>(row)] = true;
    QList<int> rows;
    for (int row = 0; row < visible; ++row) {
        if (!selected[static_cast<size_t>(row)])
            rows.append(row);
    }

    QItemSelectionModel* selection = table->selectionModel();
    selection->clearSelection();
    if (!rows.isEmpty())
        selection->select(selectionFromRows(rows), QItemSelectionModel::Select);

    logMessage(QtInfoMsg, QStringLiteral("selection"),
               QStringLiteral("Inverted selection: %1 of %2 visible row%3 selected")
                   .arg(QString::number(rows.size()), QString::number(visible), plural(visible)));
}

void MainWindow::onSelectRelatives()
{
    const QList<int> selectedRows = selectedProxyRows();
    if (selectedRows.isEmpty())
        return;
    QSet<QString> masters;
    for (int row : selectedRows) {
        const QString& master = fileAtProxyRow(row).masterMobId;
        if (!master.isEmpty())
            masters.insert(master);
    }
    if (masters.isEmpty()) {
        logMessage(QtWarningMsg, QStringLiteral("relatives"),
                   QStringLiteral("No master MOBs in selection \u2014 nothing to follow"));
        return;
    }

    // Walked in source order, which needs no mapping per row; only the matches
    // are mapped to the view and put in its order.
    QList<int> rows;
    const QList<MediaFile>& all = model->files();
    for (qsizetype source = 0; source < all.size(); ++source) {
        const QString& master = all.at(source).masterMobId;
        if (master.isEmpty() || !masters.contains(master))
            continue;
        const int row = proxy->proxyRowOf(int(source));
        if (row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty()) {
        logMessage(QtWarningMsg, QStringLiteral("relatives"),
                   QStringLiteral("No relatives found (the relatives may be filtered out)"));
        return;
    }

    QItemSelectionModel* selection = table->selectionModel();
    selection->clearSelection();
    selection->select(selectionFromRows(rows), QItemSelectionModel::Select);
    const QModelIndex first = proxy->index(rows.first(), 0);
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    table->scrollTo(first, QAbstractItemView::EnsureVisible);

    logMessage(QtInfoMsg, QStringLiteral("relatives"),
               QStringLiteral("Selected %1 relative%2 across %3 master clip%4")
                   .arg(QString::number(rows.size()), plural(rows.size()),
                        QString::number(masters.size()), plural(masters.size())));
}

void MainWindow::copySelectedPaths()
{
    const QList<int> rows = selectedProxyRows();
    if (rows.isEmpty())
        return;
    QStringList paths;
    paths.reserve(rows.size());
    for (int row : rows)
        paths.append(fileAtProxyRow(row).filePath);
    QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
}

void MainWindow::showTableContextMenu(QPoint pos)
{
    const QModelIndex index = table->indexAt(pos);
    QItemSelectionModel* selection = table->selectionModel();
    if (index.isValid() && !selection->isRowSelected(index.row(), QModelIndex())) {
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }

    QMenu menu(this);
    if (index.isValid()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QString shown = text.size() > 25 ? text.left(22) + QStringLiteral("...") : text;
        QAction* copy = menu.addAction(tr("Copy \"%1\"").arg(escapeMnemonics(shown)));
        connect(copy, &QAction::triggered, this,
                [text] { QGuiApplication::clipboard()->setText(text); });
        menu.addSeparator();
    }

    QAction* reveal = menu.addAction(tr("Reveal in Finder"));
    connect(reveal, &QAction::triggered, this, &MainWindow::onRevealInFinder);

    QAction* copyPath = menu.addAction(tr("Copy Path"));
    connect(copyPath, &QAction::triggered, this, &MainWindow::copySelectedPaths);

    bool anyMaster = false;
    for (int row : selectedProxyRows()) {
        if (!fileAtProxyRow(row).masterMobId.isEmpty()) {
            anyMaster = true;
            break;
        }
    }
    QAction* relatives = menu.addAction(tr("Select Relatives"));
    relatives->setEnabled(anyMaster);
    connect(relatives, &QAction::triggered, this, &MainWindow::onSelectRelatives);

    QAction* inverse = menu.addAction(tr("Select Inverse"));
    inverse->setEnabled(proxy->rowCount() > 0);
    connect(inverse, &QAction::triggered, this, &MainWindow::onInvertSelection);

    menu.addSeparator();
    QAction* copyTo = menu.addAction(tr("Copy To..."));
    connect(copyTo, &QAction::triggered, this, &MainWindow::onCopyToRequested);
    QAction* moveTo = menu.addAction(tr("Move To..."));
    connect(moveTo, &QAction::triggered, this, &MainWindow::onMoveToRequested);
    QAction* remove = menu.addAction(tr("Delete..."));
    connect(remove, &QAction::triggered, this, &MainWindow::onDeleteRequested);

    menu.exec(table->viewport()->mapToGlobal(pos));
}
