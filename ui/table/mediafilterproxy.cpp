/*
 * Presents the media table's rows, filtered and sorted, as a flat proxy whose index and mapping
 * calls all read two vectors: visible (proxy row to source row) and proxyRowOfSource (the
 * reverse). A filter or sort change runs computeAccepted or computeOrder, then fillVisible walks
 * the ranked rows and keeps the accepted ones, and applyVisible swaps the mapping inside one
 * layout change that moves persistent indexes to their source rows' new places. The per-row caches
 * (sort ranks, ranked rows, accepted flags, category bits and the search index) are dropped when
 * rows are inserted, reordered or reset, and compacted when rows are only removed. From
 * backgroundRowCount rows on, ranks and the search index are built by QtConcurrent tasks and the
 * filter runs in slices on a private pool; rowsGeneration lets results started for an older row
 * set be discarded.
 */
#include "ui/table/mediafilterproxy.h"

#include "ui/table/filtercategory.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/rowremoval.h"
#include "ui/table/searchindex.h"
#include "ui/table/sortranks.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace {

// Parses a frame-rate text and rounds it, so "29.97" gives 30; text that does not parse, or a rate
// below 1 or at 1000 and above, gives 0.
int roundedRate(const QString& frameRate)
{
    const double rate = frameRate.toDouble();
    if (rate >= 1.0 && rate < 1000.0)
        return int(std::round(rate));
    return 0;
}

// A function-local static pool, created on first use and separate from the global pool that
// QtConcurrent::run uses for ranks and the search index.
QThreadPool* filterPool()
{
    static QThreadPool pool;
    return &pool;
}

} // namespace

// Stops at the first UTF-16 code unit of 128 or above, so pure ASCII input never pays for the
// normalization call.
QString normalizeForSearch(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return text.normalized(QString::NormalizationForm_C);
    }
    return text;
}

QSize parseResolution(const QString& text)
{
    const qsizetype x = text.indexOf(u'x');
    if (x < 0)
        return QSize(0, 0);
    bool ok = false;
    // Each side parses on its own: "abcx720" fails on the width, which falls to 0, while the
    // height still parses, giving (0, 720).
    int width = QStringView(text).left(x).toInt(&ok, 10);
    if (!ok)
        width = 0;
    int height = QStringView(text).mid(x + 1).toInt(&ok, 10);
    if (!ok)
        height = 0;
    return QSize(width, height);
}

double durationSeconds(const MediaFile& file)
{
    if (file.durationFrames < 1)
        return 0.0;
    // The stored rounded rate wins, and the frame-rate text is parsed only when that rate is below
    // 1; for example, 1500 frames at 25 fps gives 60.0 seconds.
    int fps = file.fpsRounded;
    if (fps < 1)
        fps = roundedRate(file.frameRate);
    if (fps < 1)
        return 0.0;
    return double(file.durationFrames) / double(fps);
}

MediaFilterProxy::MediaFilterProxy(QObject* parent)
    : QAbstractProxyModel(parent)
{
}

MediaFilterProxy::~MediaFilterProxy() = default;

// Decides throughout between doing work inline and doing it on the pools; without a source table
// it is false.
bool MediaFilterProxy::large() const
{
    return sourceTable && sourceTable->rowCount() >= backgroundRowCount;
}

void MediaFilterProxy::setSourceModel(QAbstractItemModel* model)
{
    // The whole swap, including the rebuilt mapping, happens inside one reset, so views never see
    // the old mapping against the new model.
    beginResetModel();
    // Connections to the previous model are cut first, so its late signals cannot reach this
    // proxy.
    for (const QMetaObject::Connection& c : std::as_const(sourceConnections))
        disconnect(c);
    sourceConnections.clear();
    // sourceTable stays null for any model that is not a MediaTableModel; the methods guarded by
    // it then return early and show no rows.
    sourceTable = qobject_cast<MediaTableModel*>(model);
    QAbstractProxyModel::setSourceModel(model);
    // Discards caches built for the previous model's rows; this also bumps rowsGeneration, so
    // pending pool results are ignored.
    dropRowCaches();
    if (model) {
        sourceConnections
            << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &MediaFilterProxy::sourceAboutToBeReset)
            << connect(model, &QAbstractItemModel::modelReset, this, &MediaFilterProxy::sourceReset)
            << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                       &MediaFilterProxy::sourceRowsAboutToChange)
            << connect(model, &QAbstractItemModel::rowsRemoved, this, &MediaFilterProxy::sourceRowsRemoved)
            << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                       &MediaFilterProxy::sourceRowsAboutToChange)
            << connect(model, &QAbstractItemModel::rowsInserted, this, &MediaFilterProxy::sourceRowsInserted)
            << connect(model, &QAbstractItemModel::dataChanged, this, &MediaFilterProxy::sourceDataChanged)
            << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { sourceRowsAboutToChange(); })
            << connect(model, &QAbstractItemModel::layoutChanged, this,
                       [this] {
                           // Rows moved within the table: what was derived from them is void.
                           dropRowCaches();
                           // The empty range (first 0, last -1) makes sourceRowsInserted skip its
                           // shift and cache drop, and only rebuild the mapping and move the held
                           // indexes.
                           sourceRowsInserted(QModelIndex(), 0, -1);
                       })
            << connect(model, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
        // The table may go before the proxy; the pointer must not outlive it.
        sourceConnections << connect(model, &QObject::destroyed, this, [this] {
            // Clearing the mapping leaves rowCount at 0 without touching the model being
            // destroyed.
            sourceTable = nullptr;
            dropRowCaches();
            visible.clear();
            proxyRowOfSource.clear();
        });
    }
    if (sourceTable)
        startSearchIndex();
    rebuildRows(false);
    endResetModel();
}

// If requestedColumn is set, its ranks are asked for first: a small table gets them inline before
// computeOrder reads them, while a large one keeps table order until they arrive.
void MediaFilterProxy::rebuildRows(bool keepAccepted)
{
    if (!sourceTable) {
        visible.clear();
        proxyRowOfSource.clear();
        return;
    }
    if (requestedColumn >= 0)
        requestRanks(requestedColumn);
    // An example of reuse: after 3 of 100 rows are removed, keepRowCaches has compacted accepted
    // to 97 entries, which is the new row count, so the filter answers below are kept.
    computeOrder();
    // Rows only removed keep the filter results they had, while they still
    // cover every row.
    if (!keepAccepted || accepted.size() != size_t(sourceTable->rowCount()))
        computeAccepted();
    std::vector<int> rows;
    fillVisible(rows);
    setVisible(std::move(rows));
}

// Only top-level cells inside the visible rows and the table's columns are valid; the index
// carries no pointer, because the row alone locates the source row.
QModelIndex MediaFilterProxy::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || size_t(row) >= visible.size()
        || column >= MediaTableModel::ColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex MediaFilterProxy::parent(const QModelIndex&) const
{
    return QModelIndex();
}

// Builds the sibling directly from the proxy row and column, without mapping through the source
// model.
QModelIndex MediaFilterProxy::sibling(int row, int column, const QModelIndex& idx) const
{
    if (!idx.isValid() || idx.model() != this)
        return QModelIndex();
    return index(row, column);
}

int MediaFilterProxy::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(visible.size());
}

int MediaFilterProxy::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : MediaTableModel::ColumnCount;
}

bool MediaFilterProxy::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !visible.empty();
}

int MediaFilterProxy::sourceRowOf(int proxyRow) const
{
    if (proxyRow < 0 || size_t(proxyRow) >= visible.size())
        return -1;
    return visible[size_t(proxyRow)];
}

QModelIndex MediaFilterProxy::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this || !sourceModel())
        return QModelIndex();
    const int source = sourceRowOf(proxyIndex.row());
    if (source < 0)
        return QModelIndex();
    return sourceModel()->index(source, proxyIndex.column());
}

// proxyRowOfSource turns a source row into its proxy row in constant time; hidden rows hold -1 and
// map to an invalid index.
QModelIndex MediaFilterProxy::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel() || sourceIndex.parent().isValid())
        return QModelIndex();
    const int source = sourceIndex.row();
    if (source < 0 || size_t(source) >= proxyRowOfSource.size())
        return QModelIndex();
    const int row = proxyRowOfSource[size_t(source)];
    if (row < 0)
        return QModelIndex();
    return index(row, sourceIndex.column());
}

void MediaFilterProxy::sort(int column, Qt::SortOrder order)
{
    // A column past the table's columns is treated like -1, the table's own order.
    if (column >= MediaTableModel::ColumnCount)
        column = -1;
    // The request is stored even without a table, so rebuildRows applies it when a table arrives.
    requestedColumn = column;
    requestedOrder = order;
    if (!sourceTable)
        return;
    // On a large table this only starts the ranking; computeOrder then keeps the current order
    // until the result arrives.
    if (column >= 0)
        requestRanks(column);
    rebuild(Change::Order);
}

// orderColumn is the column whose ranks currently order rankedRows, and it differs from the
// request while those ranks are still being built; with no sort requested and none applied, both
// are -1.
bool MediaFilterProxy::isSorted() const
{
    return orderColumn == requestedColumn;
}

void MediaFilterProxy::setCategory(int newCategory)
{
    category = newCategory;
    refilter();
}

void MediaFilterProxy::setSearchText(const QString& text)
{
    searchText = text;
    searchKey = normalizeForSearch(text);
    refilter();
}

void MediaFilterProxy::setProjectFilter(const QSet<QString>& projects)
{
    projectFilter = projects;
    refilter();
}

// An inactive bin filter also drops its mob set, so no stale ids are kept.
void MediaFilterProxy::setBinFilterMobs(bool isActive, const QSet<QString>& acceptedMobs)
{
    binFilterActive = isActive;
    binFilterMobs = isActive ? acceptedMobs : QSet<QString>();
    refilter();
}

void MediaFilterProxy::refilter()
{
    rebuild(Change::Filter);
}

// A filter change recomputes only the accepted flags and a sort change only the order; the other
// half is reused from the caches.
void MediaFilterProxy::rebuild(Change change)
{
    if (!sourceTable)
        return;
    if (change == Change::Filter)
        computeAccepted();
    else
        computeOrder();
    std::vector<int> rows;
    fillVisible(rows);
    applyVisible(std::move(rows), change);
}

bool MediaFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceTable || sourceParent.isValid() || sourceRow < 0 || sourceRow >= sourceTable->rowCount())
        return false;
    const MediaFile& f = sourceTable->fileAt(sourceRow);
    if (!matchesCategory(category, f))
        return false;
    if (!projectFilter.isEmpty() && !projectFilter.contains(f.project))
        return false;
    // A row passes the bin filter when either its mob id or its master mob id is non-empty and in
    // the set.
    if (binFilterActive
        && !((!f.mobId.isEmpty() && binFilterMobs.contains(f.mobId))
             || (!f.masterMobId.isEmpty() && binFilterMobs.contains(f.masterMobId))))
        return false;
    // With search text but no index, every row is rejected; computeAccepted calls prepareSearch
    // first, and prepareSearch always leaves an index in place when the text is non-empty.
    if (!searchText.isEmpty())
        return searchIndex && searchIndex->matches(sourceRow);
    return true;
}

void MediaFilterProxy::prepareSearch()
{
    if (searchText.isEmpty())
        return;
    // A pending background build makes the search block on it; the result is taken only if
    // rowsGeneration has not moved since the build started.
    if (!searchIndex && searchIndexBuild.isValid()) {
        // A search right after a new table waits for the index being built.
        searchIndexBuild.waitForFinished();
        if (searchIndexGeneration == rowsGeneration)
            searchIndex = searchIndexBuild.result();
        searchIndexBuild = {};
    }
    // An index built for a different row count is rebuilt synchronously from the current records.
    if (!searchIndex || searchIndex->rowCount() != sourceTable->rowCount())
        searchIndex = std::make_shared<SearchIndex>(sourceTable->files());
    // Only the key is updated when the rows are unchanged, so a new search text reuses the built
    // index.
    if (searchIndex->key() != searchKey)
        searchIndex->setKey(searchKey, sourceTable->files());
}

void MediaFilterProxy::computeAccepted()
{
    prepareSearch();
    const int n = sourceTable->rowCount();
    // With no narrowing filter at all, every row is accepted and the per-row loop is skipped.
    const bool everything =
        !narrowsByCategory(category) && projectFilter.isEmpty() && !binFilterActive && searchText.isEmpty();
    accepted.assign(size_t(n), everything ? 1 : 0);
    if (everything)
        return;
    // A large table's categories are taken from the records once, on the first
    // tab that needs them; later tabs read a bit set per row.
    const bool byCategory = narrowsByCategory(category);
    // Bits are filled only on a large table whose bit set is missing or sized for another row
    // count; once built, later category tabs read them without touching the records.
    const bool bitsWanted = byCategory && large() && categoryBits.size() != size_t(n);
    if (bitsWanted)
        categoryBits.assign(size_t(n), 0);
    // Right after the assign above, this is true whenever bitsWanted is; otherwise bits are used
    // only when they already cover every row.
    const bool useBits = byCategory && categoryBits.size() == size_t(n);
    const FilterCategoryBits bit = filterCategoryBit(category);
    // When the category is the only filter, the bit decides the row outright and filterAcceptsRow
    // is never called.
    const bool categoryOnly = projectFilter.isEmpty() && !binFilterActive && searchText.isEmpty();
    const auto filterRows = [this, bitsWanted, useBits, bit, categoryOnly](int begin, int end) {
        const QModelIndex root;
        for (int row = begin; row < end; ++row) {
            if (bitsWanted) {
                const MediaFile& file = sourceTable->fileAt(row);
                FilterCategoryBits bits = 0;
                // Bits are recorded for categories 1 and up; category 0 gets no bit.
                for (int c = 1; c < filterCategoryCount; ++c) {
                    if (matchesCategory(c, file))
                        bits = FilterCategoryBits(bits | filterCategoryBit(c));
                }
                categoryBits[size_t(row)] = bits;
            }
            if (useBits) {
                // A row outside the category is rejected without evaluating the other filters.
                if (!(categoryBits[size_t(row)] & bit)) {
                    accepted[size_t(row)] = 0;
                    continue;
                }
                if (categoryOnly) {
                    accepted[size_t(row)] = 1;
                    continue;
                }
            }
            // Here filterAcceptsRow checks the category again from the record, even when the bit
            // has already passed it.
            accepted[size_t(row)] = filterAcceptsRow(row, root) ? 1 : 0;
        }
    };
    if (!large()) {
        filterRows(0, n);
        return;
    }
    // In slices on a pool of the filter's own, which the ranking and index
    // builds on the global pool cannot hold up; each slice writes its own rows.
    const int sliceCount = std::max(1, filterPool()->maxThreadCount()) * 4;
    // There are four slices per thread of the filter pool: 8 threads give 32 slices, so 100000
    // rows are split into slices of 3125.
    std::vector<std::pair<int, int>> slices;
    // Boundaries are computed in 64 bits so that n*k cannot overflow; each slice ends where the
    // next begins, covering 0..n with no gap or overlap.
    for (int k = 0; k < sliceCount; ++k)
        slices.emplace_back(int(qint64(n) * k / sliceCount), int(qint64(n) * (k + 1) / sliceCount));
    // blockingMap returns only after every slice is done; the slices write disjoint rows of
    // accepted and categoryBits, both sized beforehand.
    QtConcurrent::blockingMap(filterPool(), slices, [&filterRows](const std::pair<int, int>& slice) {
        filterRows(slice.first, slice.second);
    });
}

void MediaFilterProxy::computeOrder()
{
    const int n = sourceTable->rowCount();
    int column = requestedColumn;
    // When the requested ranks are not ready, the previous ranked order is kept if it still covers
    // every row; otherwise the rows fall back to table order (column -1).
    if (column >= 0 && !ranksReady(column)) {
        // Still being ranked on the pool: keep the order there is.
        if (orderColumn >= 0 && ranksReady(orderColumn) && rankedRows.size() == size_t(n))
            return;
        column = -1;
    }
    // The direction is stored even when the order is kept, because fillVisible applies it when
    // walking rankedRows.
    shownOrder = requestedOrder;
    // If the same column is already ranked for this row count, only the direction changed, and
    // fillVisible reverses the walk without sorting again.
    if (column >= 0 && column == orderColumn && rankedRows.size() == size_t(n))
        return;
    orderColumn = column;
    if (column < 0) {
        rankedRows.clear();
        return;
    }
    // A counting sort by rank; rows of one rank stay in table order.
    const std::vector<int>& ranks = sortRanks[size_t(column)];
    int top = 0;
    for (const int r : ranks)
        top = std::max(top, r + 1);
    // The ranks are taken as non-negative, and the highest plus one sizes the table. starts[r+1]
    // counts the rows of rank r, and the prefix sums turn starts[r] into the first slot for rank
    // r: ranks {2,0,2,1} give counts {0,1,1,2} and starts {0,1,2,4}.
    std::vector<int> starts(size_t(top) + 1, 0);
    for (const int r : ranks)
        ++starts[size_t(r) + 1];
    for (size_t k = 1; k < starts.size(); ++k)
        starts[k] += starts[k - 1];
    rankedRows.assign(size_t(n), 0);
    // Each row takes the next free slot of its rank, so the ranks {2,0,2,1} above yield rankedRows
    // {1,3,0,2}, with rows 0 and 2 kept in table order.
    for (int row = 0; row < n; ++row)
        rankedRows[size_t(starts[size_t(ranks[size_t(row)])]++)] = row;
}

void MediaFilterProxy::fillVisible(std::vector<int>& rows) const
{
    const size_t n = accepted.size();
    size_t count = 0;
    // Counting the accepted rows first lets the vector be reserved once.
    for (const quint8 a : accepted)
        count += a;
    rows.clear();
    rows.reserve(count);
    // Without an applied ranking that covers every row, the accepted rows come out in table order.
    if (orderColumn < 0 || rankedRows.size() != n) {
        for (size_t row = 0; row < n; ++row) {
            if (accepted[row])
                rows.push_back(int(row));
        }
        return;
    }
    if (shownOrder == Qt::AscendingOrder) {
        for (const int row : rankedRows) {
            if (accepted[size_t(row)])
                rows.push_back(row);
        }
        return;
    }
    // Descending: the ranks from the highest down; rows of one rank keep their
    // table order, as a stable sort leaves them.
    const std::vector<int>& ranks = sortRanks[size_t(orderColumn)];
    // Walks rankedRows from the back one run of equal rank at a time, emitting each run front to
    // back: rankedRows {1,3,0,2} with ranks 0, 1, 2, 2 gives the runs {0,2}, {3} and {1}, so the
    // rows come out as 0, 2, 3, 1.
    size_t end = n;
    while (end > 0) {
        const int rank = ranks[size_t(rankedRows[end - 1])];
        size_t begin = end - 1;
        while (begin > 0 && ranks[size_t(rankedRows[begin - 1])] == rank)
            --begin;
        for (size_t i = begin; i < end; ++i) {
            const int row = rankedRows[i];
            if (accepted[size_t(row)])
                rows.push_back(row);
        }
        end = begin;
    }
}

void MediaFilterProxy::setVisible(std::vector<int> rows)
{
    visible = std::move(rows);
    const size_t n = sourceTable ? size_t(sourceTable->rowCount()) : 0;
    // Every source row starts as -1 (hidden), and each visible one then receives its position.
    proxyRowOfSource.assign(n, -1);
    for (size_t i = 0; i < visible.size(); ++i)
        proxyRowOfSource[size_t(visible[i])] = int(i);
}

QModelIndexList MediaFilterProxy::indexesOfSources(const std::vector<std::pair<int, int>>& sources) const
{
    QModelIndexList indexes;
    indexes.reserve(qsizetype(sources.size()));
    for (const auto& [source, column] : sources) {
        // A source row of -1 (removed) or a hidden one yields an invalid index, which drops it
        // from the persistent list.
        const int row = proxyRowOf(source);
        indexes.append(row >= 0 ? createIndex(row, column) : QModelIndex());
    }
    return indexes;
}

void MediaFilterProxy::applyVisible(std::vector<int> rows, Change change)
{
    Q_UNUSED(change);
    // Rows move as a whole, so the selection can follow one index per row.
    const QList<QPersistentModelIndex> none;
    // The empty parent list tells views that the whole flat table may change.
    emit layoutAboutToBeChanged(none, QAbstractItemModel::VerticalSortHint);
    // Each persistent index is recorded by its source row before setVisible renumbers the proxy
    // rows; afterwards the same source rows are looked up again.
    const QModelIndexList from = persistentIndexList();
    std::vector<std::pair<int, int>> sources;
    sources.reserve(size_t(from.size()));
    for (const QModelIndex& index : from)
        sources.emplace_back(sourceRowOf(index.row()), index.column());
    setVisible(std::move(rows));
    changePersistentIndexList(from, indexesOfSources(sources));
    emit layoutChanged(none, QAbstractItemModel::VerticalSortHint);
}

MediaFilterProxy::VisibleTotals MediaFilterProxy::visibleTotals() const
{
    VisibleTotals totals;
    totals.rows = rowCount();
    if (!sourceTable)
        return totals;
    const QList<MediaFile>& files = sourceTable->files();
    // While accepted covers every record, the rows it flags are the rows in visible, so the bytes
    // can be summed in table order.
    if (accepted.size() == size_t(files.size())) {
        // In table order: one forward walk over the records.
        qint64 bytes = 0;
        for (size_t i = 0; i < accepted.size(); ++i) {
            if (accepted[i])
                bytes += files.at(qsizetype(i)).sizeBytes;
        }
        totals.bytes = bytes;
        return totals;
    }
    // Otherwise the bytes are summed through visible, in view order.
    totals.bytes = sumSizeOfRows(0, totals.rows - 1);
    return totals;
}

qint64 MediaFilterProxy::sumSizeOfRows(int first, int last) const
{
    if (!sourceTable)
        return 0;
    // The range is clipped to the visible rows, so (-5, 3) on 2 visible rows sums rows 0..1.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    if (last < first)
        return 0;
    const auto sum = [this](int from, int to) {
        qint64 bytes = 0;
        for (int row = from; row <= to; ++row)
            bytes += sourceTable->fileAt(visible[size_t(row)]).sizeBytes;
        return bytes;
    };
    // Rows in view order reach the records out of their order; most of the
    // rows are summed faster as all visible rows, in table order, less the few
    // outside.
    const int rows = rowCount();
    // When the range covers more than half the rows, the table-order total minus the rows outside
    // is used instead: for 0..79 of 100, only rows 80..99 are subtracted.
    if (accepted.size() == size_t(sourceTable->rowCount()) && qint64(last - first + 1) * 2 > rows)
        return visibleTotals().bytes - sum(0, first - 1) - sum(last + 1, rows - 1);
    return sum(first, last);
}

void MediaFilterProxy::sourceAboutToBeReset()
{
    beginResetModel();
}

void MediaFilterProxy::sourceReset()
{
    // A non-null rowsBeingRemoved flags the source rows gone in this reset; the caches are then
    // compacted by it and the filter answers are kept.
    const std::vector<bool>* gone = sourceTable ? sourceTable->rowsBeingRemoved() : nullptr;
    if (gone) {
        keepRowCaches(*gone);
    } else {
        dropRowCaches();
        startSearchIndex();
    }
    rebuildRows(gone != nullptr);
    endResetModel();
}

void MediaFilterProxy::sourceRowsAboutToChange()
{
    // Records each persistent index by its source row before the source changes. The
    // layoutAboutToBeChanged emitted here is closed by the layoutChanged at the end of
    // sourceRowsInserted, which sourceRowsRemoved and the layout handler also reach.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    heldIndexes = persistentIndexList();
    heldSource.clear();
    heldSource.reserve(size_t(heldIndexes.size()));
    for (const QModelIndex& index : std::as_const(heldIndexes))
        heldSource.emplace_back(sourceRowOf(index.row()), index.column());
}

void MediaFilterProxy::sourceRowsRemoved(const QModelIndex& parent, int first, int last)
{
    const int count = parent.isValid() || last < first ? 0 : last - first + 1;
    if (sourceTable && count > 0) {
        // The current row count plus the removed count is the row count before removal; only
        // caches of exactly that size are compacted.
        const size_t before = size_t(sourceTable->rowCount()) + size_t(count);
        if (accepted.size() == before) {
            std::vector<bool> gone(before, false);
            // Marks rows first..last, so removing 2..4 of 10 flags the entries 2, 3 and 4.
            std::fill(gone.begin() + first, gone.begin() + last + 1, true);
            keepRowCaches(gone);
        } else {
            dropRowCaches();
        }
    }
    // Held rows inside the removed range become -1, and later ones shift down by the count:
    // removing 2..4 turns held row 7 into 4.
    for (auto& held : heldSource) {
        int& source = held.first;
        if (source >= first && source <= last)
            source = -1;
        else if (source > last)
            source -= count;
    }
    // The empty range rebuilds the mapping and releases the held indexes without shifting them
    // again.
    sourceRowsInserted(QModelIndex(), 0, -1);
}

void MediaFilterProxy::sourceRowsInserted(const QModelIndex& parent, int first, int last)
{
    const int count = parent.isValid() || last < first ? 0 : last - first + 1;
    if (count > 0) {
        // Inserted rows void every per-row cache, since ranks and filter answers are indexed by
        // source row.
        dropRowCaches();
        // Held rows at or after the insertion point shift up: inserting 3 rows at 5 moves held row
        // 5 to 8.
        for (auto& held : heldSource) {
            if (held.first >= first)
                held.first += count;
        }
    }
    if (sourceTable) {
        if (requestedColumn >= 0)
            requestRanks(requestedColumn);
        computeOrder();
        // A cache drop leaves accepted empty, so the filter answers are recomputed here whenever
        // the table has rows.
        if (accepted.size() != size_t(sourceTable->rowCount()))
            computeAccepted();
        std::vector<int> rows;
        fillVisible(rows);
        setVisible(std::move(rows));
    } else {
        visible.clear();
        proxyRowOfSource.clear();
    }
    // Moves each held persistent index to the new proxy row of its source row, or makes it
    // invalid.
    changePersistentIndexList(heldIndexes, indexesOfSources(heldSource));
    heldIndexes.clear();
    heldSource.clear();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MediaFilterProxy::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QList<int>& roles)
{
    if (!sourceTable || !topLeft.isValid() || !bottomRight.isValid() || visible.empty())
        return;
    const int column = MediaTableModel::CodecColumn;
    // Codec ranks depend on whether codecs show as raw hex; when the display mode differs from the
    // one the ranks were built with, they are discarded.
    if (topLeft.column() <= column && bottomRight.column() >= column && ranksRawHex != sourceTable->codecAsRawHex()) {
        // The codec column's order follows what it shows.
        sortRanks[size_t(column)].clear();
        if (orderColumn == column) {
            orderColumn = -1;
            rankedRows.clear();
        }
        // Only a codec sort that is currently requested is ranked again and applied at once.
        if (requestedColumn == column) {
            requestRanks(column);
            rebuild(Change::Order);
        }
    }
    // Visible rows do not keep the source's contiguous range, so the change is reported for every
    // visible row across the changed columns.
    emit dataChanged(index(0, topLeft.column()), index(rowCount() - 1, bottomRight.column()), roles);
}

void MediaFilterProxy::dropRowCaches()
{
    // Bumping the generation makes every pool result started before now be thrown away when it
    // finishes.
    ++rowsGeneration;
    for (std::vector<int>& ranks : sortRanks)
        ranks.clear();
    ranksBuilding.fill(false);
    orderColumn = -1;
    rankedRows.clear();
    searchIndex.reset();
    // Resetting the future forgets a pending index build without waiting for it.
    searchIndexBuild = {};
    accepted.clear();
    categoryBits.clear();
}

void MediaFilterProxy::keepRowCaches(const std::vector<bool>& gone)
{
    // Work under way on the pool was for the rows before the change.
    ++rowsGeneration;
    ranksBuilding.fill(false);
    // Recorded before the future is reset below, so that a pending index build can be restarted on
    // the remaining rows.
    const bool indexPending = !searchIndex && searchIndexBuild.isValid();
    searchIndexBuild = {};
    // Ranks of the rows that stay still order them; filter answers still hold.
    for (std::vector<int>& ranks : sortRanks)
        dropRemovedRows(ranks, gone);
    dropRemovedRows(accepted, gone);
    dropRemovedRows(categoryBits, gone);
    // Ranks survive the compaction, but rankedRows holds old row numbers, so it is cleared and
    // computed again from the kept ranks.
    rankedRows.clear();
    orderColumn = -1;
    // The index is compacted only when it was built for the rows before removal; otherwise it is
    // rebuilt later, either by the restart below or on the next search.
    if (searchIndex && size_t(searchIndex->rowCount()) == gone.size())
        searchIndex->removeRows(gone);
    else
        searchIndex.reset();
    if (indexPending)
        startSearchIndex();
}

// Ranks count as ready when they cover the current row count and, for the codec column, were built
// in the current display mode.
bool MediaFilterProxy::ranksReady(int column) const
{
    if (!sourceTable || column < 0 || column >= MediaTableModel::ColumnCount)
        return false;
    if (column == MediaTableModel::CodecColumn && ranksRawHex != sourceTable->codecAsRawHex())
        return false;
    return sortRanks[size_t(column)].size() == size_t(sourceTable->rowCount());
}

void MediaFilterProxy::requestRanks(int column)
{
    // Does nothing when the column's ranks are ready or already being built.
    if (!sourceTable || column < 0 || column >= MediaTableModel::ColumnCount || ranksReady(column)
        || ranksBuilding[size_t(column)])
        return;
    const bool rawHex = sourceTable->codecAsRawHex();
    // The records are held by value, so the pool task reads its own list while the table may
    // change.
    const QList<MediaFile> files = sourceTable->files();
    // A small table is ranked inline, before this call returns.
    if (!large()) {
        sortRanks[size_t(column)] = columnSortRanks(files, column, rawHex);
        if (column == MediaTableModel::CodecColumn)
            ranksRawHex = rawHex;
        return;
    }
    ranksBuilding[size_t(column)] = true;
    const quint64 generation = rowsGeneration;
    auto* watcher = new QFutureWatcher<std::vector<int>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, column, generation, rawHex] {
        watcher->deleteLater();
        // A result from an older row set, or for a table already gone, is dropped; the cache drop
        // that caused either case has already cleared ranksBuilding.
        if (generation != rowsGeneration || !sourceTable)
            return;
        ranksBuilding[size_t(column)] = false;
        // If the codec display mode changed during ranking, the result is discarded and, when the
        // codec column is still requested, ranking starts again in the new mode.
        if (column == MediaTableModel::CodecColumn && rawHex != sourceTable->codecAsRawHex()) {
            if (column == requestedColumn)
                requestRanks(column);
            return;
        }
        sortRanks[size_t(column)] = watcher->future().takeResult();
        if (column == MediaTableModel::CodecColumn)
            ranksRawHex = rawHex;
        // Reorders only when this column is still requested and not yet applied; sortApplied then
        // reports that the order has arrived.
        if (column == requestedColumn && orderColumn != requestedColumn) {
            rebuild(Change::Order);
            emit sortApplied();
        }
    });
    watcher->setFuture(QtConcurrent::run([files, column, rawHex] { return columnSortRanks(files, column, rawHex); }));
}

void MediaFilterProxy::startSearchIndex()
{
    // A small table's index is built on its first search.
    if (!large())
        return;
    // The generation at launch lets prepareSearch refuse an index built for an older row set.
    searchIndexGeneration = rowsGeneration;
    // The lambda captures its own copy of the records, so the build never reads the table while it
    // changes.
    searchIndexBuild =
        QtConcurrent::run([files = sourceTable->files()] { return std::make_shared<SearchIndex>(files); });
}
