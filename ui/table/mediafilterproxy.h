#pragma once

#include <QAbstractProxyModel>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

#include <array>
#include <memory>
#include <vector>

#include "core/mediafile.h"
#include "ui/table/filtercategory.h"

class MediaTableModel;
class SearchIndex;

// Text unchanged when it is pure ASCII, else its Unicode normalization form C.
QString normalizeForSearch(const QString& text);
// "1920x1080" -> (1920, 1080); split at the first lower-case x, each side 0 when
// it is not a decimal number; (0, 0) without an x.
QSize parseResolution(const QString& text);
// durationFrames over the frame rate (fpsRounded, else frameRate rounded when it
// lies in [1, 1000)); 0 without frames or a usable rate.
double durationSeconds(const MediaFile& file);

// Filters (category, projects, bin mob ids, search text) and sorts the media table
// on the records themselves, as a flat index mapping over the table model.
//
// The order of a column comes from a rank per row (ui/table/sortranks.h), taken once per
// column; the visible rows are the ranked rows walked in order and kept when the
// filters accept them, so a filter change or a reversed sort is one pass over the
// rows. Filters are evaluated on the pool for large tables and applied in one step.
// On a large table the ranks of a column not sorted by before, and the search
// index, are built on the pool: the rows keep their current order until the ranks
// arrive, and a search waits for the index only when it is not built yet.
//
// Every filter setter re-filters at once, as one layout change; the sort column and
// order stay and the visible rows come back sorted by them. Rows that stay visible
// keep their selection, hidden ones drop out of it; the window brings those back
// from its remembered file paths. Rows removed from the table leave the proxy in
// one layout change as well.
//
// Status bar helpers for the window (each a single walk over the rows):
//   visibleTotals()        visible row count and the byte total of those rows
//   sumSizeOfRows(a, b)    byte total of visible rows a..b inclusive (0 if b < a)
// Tab counts over all files: countFilterCategories(model->files()) in
// ui/table/filtercategory.h.
class MediaFilterProxy : public QAbstractProxyModel
{
    Q_OBJECT

public:
    struct VisibleTotals
    {
        int rows = 0;
        qint64 bytes = 0;
    };

    // From this many rows on, ranks and the search index are built on the pool and
    // the filters are evaluated there in slices.
    static constexpr int backgroundRowCount = 50000;

    explicit MediaFilterProxy(QObject* parent = nullptr);
    ~MediaFilterProxy() override;

    void setSourceModel(QAbstractItemModel* model) override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

    // Sorting by a column of the table (-1: the table's own order). The view's
    // header calls it; the order holds through filter changes and new tables.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return requestedColumn; }
    Qt::SortOrder sortOrder() const { return requestedOrder; }
    // Kept for the view's sake; the order always comes from the records.
    void setSortRole(int role) { roleForSort = role; }
    int sortRole() const { return roleForSort; }
    // The rows are in the requested order (false while a large table's ranks for
    // it are still being built on the pool).
    Q_INVOKABLE bool isSorted() const;

    void setCategory(int newCategory);
    void setSearchText(const QString& text);
    void setProjectFilter(const QSet<QString>& projects);

    VisibleTotals visibleTotals() const;
    qint64 sumSizeOfRows(int first, int last) const;

    // The source row of every visible row, in view order.
    const std::vector<int>& visibleSourceRows() const { return visible; }
    int sourceRowOf(int proxyRow) const;
    // The visible row of a source row; -1 when it is hidden or out of range.
    int proxyRowOf(int sourceRow) const
    {
        return sourceRow >= 0 && size_t(sourceRow) < proxyRowOfSource.size() ? proxyRowOfSource[size_t(sourceRow)] : -1;
    }

public slots:
    void setBinFilterMobs(bool isActive, const QSet<QString>& acceptedMobs);

signals:
    // The rows took the requested order after its ranks were built on the pool.
    void sortApplied();

protected:
    // The row filter, as the table's rules give it.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const;

private:
    enum class Change { Filter, Order };

    void refilter();
    void rebuild(Change change);
    void computeAccepted();
    // After a reset of the source: the order, the filter results (unless
    // `keepAccepted` and they still fit) and the visible rows again.
    void rebuildRows(bool keepAccepted);
    void computeOrder();
    void fillVisible(std::vector<int>& rows) const;
    void applyVisible(std::vector<int> rows, Change change);
    void setVisible(std::vector<int> rows);
    // The index now of each (source row, column), as persistent indexes are
    // moved to; an invalid index where that row is hidden or gone (-1).
    QModelIndexList indexesOfSources(const std::vector<std::pair<int, int>>& sources) const;

    void sourceAboutToBeReset();
    void sourceReset();
    void sourceRowsAboutToChange();
    void sourceRowsRemoved(const QModelIndex& parent, int first, int last);
    void sourceRowsInserted(const QModelIndex& parent, int first, int last);
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

    void dropRowCaches();
    void keepRowCaches(const std::vector<bool>& gone);
    bool ranksReady(int column) const;
    void requestRanks(int column);
    void startSearchIndex();
    void prepareSearch();
    bool large() const;

    MediaTableModel* sourceTable = nullptr;
    int category = 0;
    QString searchText;
    QString searchKey;
    QSet<QString> projectFilter;
    bool binFilterActive = false;
    QSet<QString> binFilterMobs;

    int requestedColumn = -1;
    Qt::SortOrder requestedOrder = Qt::AscendingOrder;
    int roleForSort = Qt::DisplayRole;

    // Derived from the source rows and dropped (or compacted) whenever they change:
    // the sort rank of every row per column, the rows in the order of the applied
    // column's ranks, the search index and the filter answer per row.
    std::array<std::vector<int>, 13> sortRanks;
    bool ranksRawHex = false;
    std::array<bool, 13> ranksBuilding{};
    quint64 rowsGeneration = 0;
    int orderColumn = -1;
    Qt::SortOrder shownOrder = Qt::AscendingOrder;
    std::vector<int> rankedRows;
    std::shared_ptr<SearchIndex> searchIndex;
    QFuture<std::shared_ptr<SearchIndex>> searchIndexBuild;
    quint64 searchIndexGeneration = 0;
    std::vector<quint8> accepted;
    // Per row, filterCategoryBit(c) set when the row belongs to category c;
    // built on a large table's first category filter.
    std::vector<FilterCategoryBits> categoryBits;

    // The mapping: the source row of every visible row, and the visible row of
    // every source row (-1 when hidden).
    std::vector<int> visible;
    std::vector<int> proxyRowOfSource;

    // Captured between a source's "about to" signal and its change.
    QModelIndexList heldIndexes;
    std::vector<std::pair<int, int>> heldSource;

    QList<QMetaObject::Connection> sourceConnections;
};
