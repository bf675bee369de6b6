/*
 * A table view over the filter proxy that sets the table's look, maps proxy rows to model records,
 * and keeps a memory of the selection across changes to the rows. The memory has two forms:
 * ascending source row numbers while they still point at the same records (rememberedRowsValid),
 * or file paths once rows may shift. snapshotSelection refills it from the live selection only
 * when the user changed the selection since the last snapshot (rememberedStale). Signals from the
 * source model turn the memory into paths, or renumber it across a removal, before rows change.
 * After the proxy resets, onRowsReplaced selects what is remembered and still visible.
 */
#include "ui/table/mediatableview.h"

#include <QAction>
#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStringList>

#include <algorithm>

#include "ui/escapemnemonics.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/rowremoval.h"

namespace {

// Starting width of each column in model column order, one entry per column.
constexpr int startColumnWidths[MediaTableModel::ColumnCount] = {150, 150, 100, 100, 50,  100, 100,
                                                                 50,  100, 100, 150, 100, 50};
// Widest width, in pixels, that fitColumns leaves a column after fitting it to its contents.
constexpr int maxAutoColumnWidth = 300;

// Suffix for a count in the messages: empty for exactly one, "s" for every other count, zero
// included.
QString plural(qsizetype n)
{
    return n == 1 ? QString() : QStringLiteral("s");
}

} // namespace

MediaTableView::MediaTableView(MediaTableModel* model, MediaFilterProxy* proxy, QWidget* parent)
    : QTableView(parent)
    , tableModel(model)
    , filterProxy(proxy)
{
    // The view sees only proxy rows; every lookup of a record goes through filterProxy's row
    // mapping to the source model.
    setModel(proxy);
    // Enabling sorting sorts at once by the header's indicator, which starts
    // descending.
    horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    setSortingEnabled(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setShowGrid(false);
    // A name cut at the column's edge shows that it goes on; the middle goes,
    // so the start of a name and its take suffix and extension stay.
    setTextElideMode(Qt::ElideMiddle);
    // Tab moves on to the next control, not from cell to cell.
    setTabKeyNavigation(false);
    // Wrapped, a name breaks at a blank onto a second line the row height hides.
    setWordWrap(false);
    verticalHeader()->hide();
    // Every row gets a fixed default height of 24 pixels.
    verticalHeader()->setDefaultSectionSize(24);
    QHeaderView* header = horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFont(QFont(QStringLiteral("Consolas"), 12));
    for (int column = 0; column < MediaTableModel::ColumnCount; ++column)
        setColumnWidth(column, startColumnWidths[column]);

    // Lets the remembered selection know the user changed the live selection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &MediaTableView::onUserSelectionChanged);

    // The remembered rows are source rows: they are turned into paths before
    // the rows under them change, and dropped with a new table.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &MediaTableView::keepAsPaths);
    // Inserts, moves and layout changes shift row numbers as well, so the memory must hold paths
    // before they happen.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &MediaTableView::keepAsPaths);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &MediaTableView::keepAsPaths);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, &MediaTableView::keepAsPaths);
    // rowsBeingRemoved is non-null only during removeFilesByPath's reset, so the remembered rows
    // can be renumbered; any other reset is a new table, and the memory is dropped.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (const std::vector<bool>* gone = tableModel->rowsBeingRemoved())
            keepAcrossRemoval(*gone);
        else
            forgetSelection();
    });
    // The proxy's reset follows the source model's, so the proxy rows it maps to are already
    // rebuilt when the selection is restored.
    connect(proxy, &QAbstractItemModel::modelReset, this, &MediaTableView::onRowsReplaced);
}

void MediaTableView::setSelectionModel(QItemSelectionModel* selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    // The header highlights no section, yet on every paint after a selection
    // change it asks, for the sections beside each one it paints, whether the
    // whole column is selected: a walk over every row of the table. An empty
    // selection of its own answers at once; the rows' selection is the view's.
    if (!headerSelection || headerSelection->model() != selectionModel->model()) {
        // A new header selection model is made only when the data model changed; on the first call
        // headerSelection is null and the delete does nothing.
        delete headerSelection;
        headerSelection = new QItemSelectionModel(selectionModel->model(), this);
    }
    // The header gets the empty selection model instead of the view's.
    horizontalHeader()->setSelectionModel(headerSelection);
}

// ---- what is selected -----------------------------------------------------------

const MediaFile& MediaTableView::fileAtProxyRow(int row) const
{
    // A proxy row that maps to no source row gives fileAt's shared empty record.
    return tableModel->fileAt(filterProxy->sourceRowOf(row));
}

// Each selected proxy row appears once, in the order of the selection's ranges rather than sorted:
// ranges over rows 5–7 then 2–3 give 5, 6, 7, 2, 3.
QList<int> MediaTableView::selectedProxyRows() const
{
    QList<int> rows;
    const QItemSelectionModel* selection = selectionModel();
    const QItemSelection ranges = selection->selection();
    if (ranges.isEmpty())
        return rows;
    const int visible = filterProxy->rowCount();
    const int lastColumn = filterProxy->columnCount() - 1;
    // Overlapping ranges would otherwise add a row twice.
    std::vector<bool> seen(static_cast<size_t>(visible), false);
    for (const QItemSelectionRange& range : ranges) {
        // A range spanning every column is a selected row outright; a narrower one needs
        // isRowSelected, which counts a row only when all of its columns are selected.
        const bool wholeRows = range.left() == 0 && range.right() == lastColumn;
        // Ranges are clamped to the visible rows, so seen is never indexed out of range.
        const int top = std::max(range.top(), 0);
        const int bottom = std::min(range.bottom(), visible - 1);
        for (int row = top; row <= bottom; ++row) {
            if (seen[static_cast<size_t>(row)])
                continue;
            if (wholeRows || selection->isRowSelected(row, QModelIndex())) {
                seen[static_cast<size_t>(row)] = true;
                rows.append(row);
            }
        }
    }
    return rows;
}

std::vector<int> MediaTableView::selectedSourceRows() const
{
    const QList<int> rows = selectedProxyRows();
    std::vector<int> sources;
    sources.reserve(static_cast<size_t>(rows.size()));
    for (const int row : rows)
        sources.push_back(filterProxy->sourceRowOf(row));
    return sources;
}

QList<MediaFile> MediaTableView::selectedFiles() const
{
    const QList<int> rows = selectedProxyRows();
    QList<MediaFile> files;
    files.reserve(rows.size());
    for (int row : rows)
        files.append(fileAtProxyRow(row));
    return files;
}

// Joins runs of consecutive rows into one whole-row range each: rows 2, 3, 4, 8 give ranges 2–4
// and 8–8. Sorted input gives the fewest ranges.
QItemSelection MediaTableView::selectionFromRows(const QList<int>& rows) const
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
        selection.append(QItemSelectionRange(filterProxy->index(first, 0),
                                             filterProxy->index(last, MediaTableModel::ColumnCount - 1)));
    }
    return selection;
}

// Sums every range's height without looking at columns or overlap; for non-overlapping whole-row
// ranges, such as those built by selectionFromRows, that is the number of selected rows.
qint64 MediaTableView::selectedRowCount() const
{
    qint64 count = 0;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange& range : selection)
        count += range.bottom() - range.top() + 1;
    return count;
}

// ---- the memory of the selection ------------------------------------------------

void MediaTableView::onUserSelectionChanged()
{
    // Selection changes made while restoring do not mark the memory stale, so it keeps what the
    // user chose.
    if (!restoringSelection)
        rememberedStale = true;
}

// Rebuilds the memory as ascending source rows from the live selection, and drops any remembered
// paths.
void MediaTableView::snapshotSelection()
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
    std::vector<bool> marked(static_cast<size_t>(tableModel->rowCount()), false);
    for (int row : rows) {
        const int source = filterProxy->sourceRowOf(row);
        // A proxy row with no source row (negative) is skipped.
        if (source >= 0)
            marked[static_cast<size_t>(source)] = true;
    }
    for (size_t source = 0; source < marked.size(); ++source) {
        if (marked[source])
            rememberedRows.push_back(static_cast<int>(source));
    }
    rememberedRowsValid = true;
}

// Turns the row form into paths; if the memory already holds paths, they stay as they are.
void MediaTableView::keepAsPaths()
{
    snapshotSelection();
    if (!rememberedRowsValid)
        return;
    rememberedSelection.clear();
    rememberedSelection.reserve(static_cast<qsizetype>(rememberedRows.size()));
    for (int source : rememberedRows)
        rememberedSelection.insert(tableModel->fileAt(source).filePath);
    rememberedRows.clear();
    rememberedRowsValid = false;
}

void MediaTableView::keepAcrossRemoval(const std::vector<bool>& gone)
{
    snapshotSelection();
    // A mark list that does not cover the current table cannot renumber the rows, so the memory
    // falls back to paths.
    if (!rememberedRowsValid || gone.size() != size_t(tableModel->rowCount())) {
        keepAsPaths();
        return;
    }
    // The remembered rows that stay take their numbers after the removal; no
    // path is looked at.
    const std::vector<int> newRow = rowNumbersAfterRemoval(gone);
    size_t kept = 0;
    // Compacted in place; the rows keep their ascending order.
    for (const int source : rememberedRows) {
        if (source >= 0 && size_t(source) < newRow.size() && newRow[size_t(source)] >= 0)
            rememberedRows[kept++] = newRow[size_t(source)];
    }
    rememberedRows.resize(kept);
}

// Drops the given paths from the memory in whichever form it holds; the row form is checked
// through the rows, so they must still be those of the remembered numbers.
void MediaTableView::forgetFiles(const QSet<QString>& paths)
{
    snapshotSelection();
    if (!rememberedRowsValid) {
        rememberedSelection.subtract(paths);
        return;
    }
    size_t kept = 0;
    for (const int source : rememberedRows) {
        if (!paths.contains(tableModel->fileAt(source).filePath))
            rememberedRows[kept++] = source;
    }
    rememberedRows.resize(kept);
}

bool MediaTableView::hasRememberedSelection() const
{
    // While stale, the live selection is what a snapshot would remember.
    if (rememberedStale)
        return selectionModel()->hasSelection();
    return rememberedRowsValid ? !rememberedRows.empty() : !rememberedSelection.isEmpty();
}

// Returns the remembered rows still visible through the filter, as ascending proxy rows; hidden
// ones are left out.
QList<int> MediaTableView::rememberedProxyRows() const
{
    // Marked per visible row and read out in order, rather than sorted.
    std::vector<bool> marked(static_cast<size_t>(filterProxy->rowCount()), false);
    qsizetype count = 0;
    auto addVisible = [this, &marked, &count](int source) {
        // proxyRowOf is negative for a source row the filter hides.
        const int row = filterProxy->proxyRowOf(source);
        if (row >= 0 && !marked[static_cast<size_t>(row)]) {
            marked[static_cast<size_t>(row)] = true;
            ++count;
        }
    };
    if (rememberedRowsValid) {
        for (int source : rememberedRows)
            addVisible(source);
    } else if (!rememberedSelection.isEmpty()) {
        // In the path form, the whole table is walked once and each file's path looked up in the
        // set.
        const QList<MediaFile>& files = tableModel->files();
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

// Clears both forms and the stale mark, so nothing is remembered until the user selects again.
void MediaTableView::forgetSelection()
{
    rememberedSelection.clear();
    rememberedRows.clear();
    rememberedRowsValid = false;
    rememberedStale = false;
}

void MediaTableView::selectRemembered()
{
    const QItemSelection restored = selectionFromRows(rememberedProxyRows());
    QItemSelectionModel* selection = selectionModel();
    selection->clearSelection();
    // The ranges already span whole rows; letting the model expand them again
    // merges range by range, which grows with the square of their number.
    if (!restored.isEmpty())
        selection->select(restored, QItemSelectionModel::Select);
}

void MediaTableView::keepSelectionAcross(const std::function<void()>& change)
{
    // The clear and reselect below then do not mark the memory stale.
    restoringSelection = true;
    // Snapshot first, so the memory holds the user's selection before it is cleared.
    snapshotSelection();
    const bool remembered = hasRememberedSelection();
    // Dropping the old selection before the rows move spares the selection model
    // from carrying every selected row across the re-filter; it is rebuilt below.
    if (remembered)
        selectionModel()->clearSelection();
    // The change can re-filter or re-sort; the memory is kept in a form that does not depend on
    // proxy rows.
    change();
    if (remembered)
        selectRemembered();
    restoringSelection = false;
}

// A model reset clears the view's selection without selectionChanged. Rows
// that survive a removal come back selected.
void MediaTableView::onRowsReplaced()
{
    // A reset has already emptied the live selection, so there is nothing to clear before
    // reselecting.
    if (hasRememberedSelection()) {
        restoringSelection = true;
        const QItemSelection restored = selectionFromRows(rememberedProxyRows());
        if (!restored.isEmpty())
            selectionModel()->select(restored, QItemSelectionModel::Select);
        restoringSelection = false;
    }
    // Emitted after every proxy reset, even when nothing was reselected.
    emit selectionRestored();
}

// ---- selection tools --------------------------------------------------------------

void MediaTableView::invertSelection()
{
    const int visible = filterProxy->rowCount();
    if (visible == 0)
        return;
    // One flag per visible row; the rows left unflagged become the new selection.
    std::vector<bool> selected(static_cast<size_t>(visible), false);
    for (int row : selectedProxyRows())
        selected[static_cast<size_t>(row)] = true;
    QList<int> rows;
    for (int row = 0; row < visible; ++row) {
        if (!selected[static_cast<size_t>(row)])
            rows.append(row);
    }

    QItemSelectionModel* selection = selectionModel();
    selection->clearSelection();
    if (!rows.isEmpty())
        selection->select(selectionFromRows(rows), QItemSelectionModel::Select);

    // For 10 visible rows with 3 selected before, the message reads "7 of 10 visible rows
    // selected".
    emit message(QtInfoMsg, QStringLiteral("selection"),
                 QStringLiteral("Inverted selection: %1 of %2 visible row%3 selected")
                     .arg(QString::number(rows.size()), QString::number(visible), plural(visible)));
}

void MediaTableView::selectRelatives()
{
    const QList<int> selectedRows = selectedProxyRows();
    if (selectedRows.isEmpty())
        return;
    // The master clip ids of the selected rows; rows with an empty id are skipped.
    QSet<QString> masters;
    for (int row : selectedRows) {
        const QString& master = fileAtProxyRow(row).masterMobId;
        if (!master.isEmpty())
            masters.insert(master);
    }
    if (masters.isEmpty()) {
        emit message(QtWarningMsg, QStringLiteral("relatives"),
                     QStringLiteral("No master MOBs in selection \u2014 nothing to follow"));
        return;
    }

    // Walked in source order, which needs no mapping per row; only the matches
    // are mapped to the view and put in its order.
    QList<int> rows;
    const QList<MediaFile>& all = tableModel->files();
    for (qsizetype source = 0; source < all.size(); ++source) {
        const QString& master = all.at(source).masterMobId;
        if (master.isEmpty() || !masters.contains(master))
            continue;
        const int row = filterProxy->proxyRowOf(int(source));
        if (row >= 0)
            rows.append(row);
    }
    // The proxy's order differs from source order; sorted rows let selectionFromRows join
    // neighbours into few ranges.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty()) {
        emit message(QtWarningMsg, QStringLiteral("relatives"),
                     QStringLiteral("No relatives found (the relatives may be filtered out)"));
        return;
    }

    QItemSelectionModel* selection = selectionModel();
    selection->clearSelection();
    selection->select(selectionFromRows(rows), QItemSelectionModel::Select);
    const QModelIndex first = filterProxy->index(rows.first(), 0);
    // The first match becomes current without changing the selection, and is scrolled into view.
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    scrollTo(first, QAbstractItemView::EnsureVisible);

    emit message(QtInfoMsg, QStringLiteral("relatives"),
                 QStringLiteral("Selected %1 relative%2 across %3 master clip%4")
                     .arg(QString::number(rows.size()), plural(rows.size()), QString::number(masters.size()),
                          plural(masters.size())));
}

void MediaTableView::copySelectedPaths()
{
    const QList<int> rows = selectedProxyRows();
    if (rows.isEmpty())
        return;
    QStringList paths;
    paths.reserve(rows.size());
    for (int row : rows)
        paths.append(fileAtProxyRow(row).filePath);
    // One path per line, in the order of selectedProxyRows.
    QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
}

// ---- the context menu -----------------------------------------------------------

void MediaTableView::showContextMenu(QPoint pos)
{
    const QModelIndex index = indexAt(pos);
    QItemSelectionModel* selection = selectionModel();
    // A right-click on an unselected row selects that row alone; on a row that is already
    // selected, the existing selection is kept, so the actions work on all of it.
    if (index.isValid() && !selection->isRowSelected(index.row(), QModelIndex())) {
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }

    QMenu menu(window());
    if (index.isValid()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        // Texts longer than 25 characters show their first 22 plus "...": a 30-character name
        // shows as 25.
        const QString shown = text.size() > 25 ? text.left(22) + QStringLiteral("...") : text;
        QAction* copy = menu.addAction(tr("Copy \"%1\"").arg(escapeMnemonics(shown)));
        // The full text is copied, not the shortened label.
        connect(copy, &QAction::triggered, this, [text] { QGuiApplication::clipboard()->setText(text); });
        menu.addSeparator();
    }

    QAction* reveal = menu.addAction(tr("Reveal in Finder"));
    // These actions only emit the view's request signals; the work is done by whatever is
    // connected to them.
    connect(reveal, &QAction::triggered, this, &MediaTableView::revealRequested);

    QAction* copyPath = menu.addAction(tr("Copy Path"));
    connect(copyPath, &QAction::triggered, this, &MediaTableView::copySelectedPaths);

    // Select Relatives is enabled only when some selected row has a master clip id, the case in
    // which selectRelatives has something to follow.
    bool anyMaster = false;
    for (int row : selectedProxyRows()) {
        if (!fileAtProxyRow(row).masterMobId.isEmpty()) {
            anyMaster = true;
            break;
        }
    }
    QAction* relatives = menu.addAction(tr("Select Relatives"));
    relatives->setEnabled(anyMaster);
    connect(relatives, &QAction::triggered, this, &MediaTableView::selectRelatives);

    QAction* inverse = menu.addAction(tr("Select Inverse"));
    inverse->setEnabled(filterProxy->rowCount() > 0);
    connect(inverse, &QAction::triggered, this, &MediaTableView::invertSelection);

    menu.addSeparator();
    QAction* copyTo = menu.addAction(tr("Copy To..."));
    connect(copyTo, &QAction::triggered, this, &MediaTableView::copyToRequested);
    QAction* moveTo = menu.addAction(tr("Move To..."));
    connect(moveTo, &QAction::triggered, this, &MediaTableView::moveToRequested);
    QAction* remove = menu.addAction(tr("Delete..."));
    connect(remove, &QAction::triggered, this, &MediaTableView::deleteRequested);

    // exec blocks until the menu closes; the menu and its actions are destroyed when this method
    // returns.
    menu.exec(viewport()->mapToGlobal(pos));
}

// ---- columns ------------------------------------------------------------------------

void MediaTableView::fitColumns(int sampleRows)
{
    QHeaderView* header = horizontalHeader();
    // The header's sampling precision is saved and restored, so the sampleRows setting lasts only
    // for this fit; sampleRows of zero or less keeps the current precision.
    const int precision = header->resizeContentsPrecision();
    if (sampleRows > 0)
        header->setResizeContentsPrecision(sampleRows);
    resizeColumnsToContents();
    header->setResizeContentsPrecision(precision);
    for (int column = 0; column < MediaTableModel::ColumnCount; ++column) {
        // A column wider than maxAutoColumnWidth after fitting is cut back to it; narrower ones
        // keep their fitted width.
        if (columnWidth(column) > maxAutoColumnWidth)
            setColumnWidth(column, maxAutoColumnWidth);
    }
}
