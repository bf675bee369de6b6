#pragma once

#include <QSet>
#include <QSize>
#include <QSortFilterProxyModel>
#include <QString>

#include <array>
#include <memory>
#include <vector>

#include "core/mediafile.h"

class MediaTableModel;
class SearchIndex;

// Text unchanged when it is pure ASCII, else its Unicode normalization form C.
QString normalizeForSearch(const QString &text);
// "1920x1080" -> (1920, 1080); split at the first lower-case x, each side 0 when
// it is not a decimal number; (0, 0) without an x.
QSize parseResolution(const QString &text);
// durationFrames over the frame rate (fpsRounded, else frameRate rounded when it
// lies in [1, 1000)); 0 without frames or a usable rate.
double durationSeconds(const MediaFile &file);

// Filters (category, projects, bin mob ids, search text) and sorts the media table
// on the records themselves.
//
// Every filter setter re-filters at once, as one layout change of the proxy; the
// sort column and order stay and the visible rows come back sorted by them. Rows
// that stay visible keep their selection, hidden ones drop out of it; the window
// brings those back from its remembered file paths.
//
// Status bar helpers for the window (each a single walk over the rows):
//   visibleTotals()        visible row count and the byte total of those rows
//   sumSizeOfRows(a, b)    byte total of visible rows a..b inclusive (0 if b < a)
// Tab counts over all files: countFilterCategories(model->files()) in
// ui/filtercategory.h.
class MediaFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    struct VisibleTotals
    {
        int rows = 0;
        qint64 bytes = 0;
    };

    explicit MediaFilterProxy(QObject *parent = nullptr);
    ~MediaFilterProxy() override;

    void setSourceModel(QAbstractItemModel *model) override;

    void setCategory(int newCategory);
    void setSearchText(const QString &text);
    void setProjectFilter(const QSet<QString> &projects);

    VisibleTotals visibleTotals() const;
    qint64 sumSizeOfRows(int first, int last) const;

public slots:
    void setBinFilterMobs(bool isActive, const QSet<QString> &acceptedMobs);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void refilter();
    void dropRowCaches();
    void keepRowCaches(const std::vector<bool> &gone);
    const std::vector<int> &ranksFor(int column) const;
    bool matchesSearch(int sourceRow) const;

    MediaTableModel *sourceTable = nullptr;
    int category = 0;
    QString searchText;
    QString searchKey;
    QSet<QString> projectFilter;
    bool binFilterActive = false;
    QSet<QString> binFilterMobs;

    // Derived from the source rows and dropped whenever they change: the sort rank
    // of every row per column (built on a column's first comparison), the search
    // index (built on the first search), and the last filter answer per row
    // (0 not asked since the last change, 1 rejected, 2 accepted).
    mutable std::array<std::vector<int>, 13> sortRanks;
    mutable bool ranksRawHex = false;
    mutable std::unique_ptr<SearchIndex> searchIndex;
    mutable std::vector<quint8> acceptedRows;
    QList<QMetaObject::Connection> sourceConnections;
};
