/*
 * Filters and sorts the media table for the view: a row passes when it matches the category, the
 * project set, the bin filter's MOB ids and the search text. Each setter stores its value and
 * calls refilter, which forgets the per-row answers and invalidates once. Three caches indexed by
 * source row speed this up: acceptedRows holds each filter answer, sortRanks holds one precomputed
 * rank per row and column for lessThan, and a SearchIndex serves text matching. Handlers on the
 * source's reset, layout, move, insert and remove signals shift, compact or drop these caches
 * before the base class re-reads the rows.
 */
#include "ui/mediafilterproxy.h"

#include "ui/filtercategory.h"
#include "ui/mediatablemodel.h"
#include "ui/searchindex.h"
#include "ui/sortranks.h"

#include <algorithm>
#include <cmath>

namespace {

// Parses a frame rate and rounds it, so "23.976" gives 24. Text that does not parse reads as 0,
// and any rate outside 1 to under 1000 also gives 0.
int roundedRate(const QString &frameRate)
{
    const double rate = frameRate.toDouble();
    if (rate >= 1.0 && rate < 1000.0)
        return int(std::round(rate));
    return 0;
}

// Per-row filter answer; NotAsked marks a row that filterAcceptsRow has not judged since the last
// refilter.
enum : quint8 { NotAsked = 0, Rejected = 1, Accepted = 2 };

} // namespace

// Pure ASCII text is returned untouched. The first character at or above 128 makes the whole
// string NFC-normalized, so composed and decomposed accents compare equal.
QString normalizeForSearch(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return text.normalized(QString::NormalizationForm_C);
    }
    return text;
}

// Splits at the first lowercase x: "1920x1080" gives 1920 by 1080, "1920x" gives 1920 by 0, and
// text without an x gives 0 by 0.
QSize parseResolution(const QString &text)
{
    const qsizetype x = text.indexOf(u'x');
    if (x < 0)
        return QSize(0, 0);
    bool ok = false;
    int width = QStringView(text).left(x).toInt(&ok, 10);
    if (!ok)
        width = 0;
    int height = QStringView(text).mid(x + 1).toInt(&ok, 10);
    if (!ok)
        height = 0;
    return QSize(width, height);
}

// Prefers the stored rounded rate and falls back to parsing frameRate. 48 frames with fpsRounded 0
// and frameRate "24" give 2.0 seconds; no frames or no usable rate give 0.
double durationSeconds(const MediaFile &file)
{
    if (file.durationFrames < 1)
        return 0.0;
    int fps = file.fpsRounded;
    if (fps < 1)
        fps = roundedRate(file.frameRate);
    if (fps < 1)
        return 0.0;
    return double(file.durationFrames) / double(fps);
}

MediaFilterProxy::MediaFilterProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

MediaFilterProxy::~MediaFilterProxy() = default;

void MediaFilterProxy::setSourceModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &c : std::as_const(sourceConnections))
        disconnect(c);
    sourceConnections.clear();
    // The old connections and caches belong to the previous table, so both go before the new model
    // is taken.
    dropRowCaches();

    // Set first: a proxy that is already sorted filters and sorts the new rows while
    // the base class takes the model, and must read them from the new table.
    sourceTable = qobject_cast<MediaTableModel *>(model);
    QSortFilterProxyModel::setSourceModel(model);

    if (!model)
        return;
    // The "about to" signals come before the base class handles the change and sorts
    // or filters again, so what is derived from the rows is rebuilt from the new ones.
    sourceConnections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                                 [this] {
                                     // A non-null list means the reset only removes marked rows,
                                     // so the caches are compacted in place; any other reset drops
                                     // them.
                                     const std::vector<bool> *gone =
                                         sourceTable ? sourceTable->rowsBeingRemoved() : nullptr;
                                     if (gone)
                                         keepRowCaches(*gone);
                                     else
                                         dropRowCaches();
                                 })
                      << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                                 &MediaFilterProxy::dropRowCaches)
                      << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
                                 &MediaFilterProxy::dropRowCaches);
    // The base class falls back to an empty model when the source goes away; the
    // table pointer must not outlive it either.
    sourceConnections << connect(model, &QObject::destroyed, this, [this] {
        sourceTable = nullptr;
        dropRowCaches();
    });
    // Built with the new table rather than on the first search, which would then
    // take several times as long as the others.
    sourceConnections << connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (sourceTable && sourceTable->rowCount() > 0 && !searchIndex)
            searchIndex = std::make_unique<SearchIndex>(sourceTable->files());
    });
    // Sort ranks and the search index hold positions, so both are dropped on any insert or remove.
    // acceptedRows is shifted instead: inserting rows 2 to 3 adds two NotAsked entries at index 2.
    const auto shiftRows = [this](const QModelIndex &parent, int first, int last, bool insert) {
        for (std::vector<int> &ranks : sortRanks)
            ranks.clear();
        searchIndex.reset();
        // Child rows, or a range that does not fit the vector, clear it. A first row equal to the
        // size is allowed so rows can be appended at the end.
        if (parent.isValid() || first < 0 || last < first || size_t(first) > acceptedRows.size()) {
            acceptedRows.clear();
            return;
        }
        const auto begin = acceptedRows.begin() + first;
        const size_t count = size_t(last - first + 1);
        if (insert)
            acceptedRows.insert(begin, count, NotAsked);
        else if (size_t(last) < acceptedRows.size())
            acceptedRows.erase(begin, begin + std::ptrdiff_t(count));
        else
            acceptedRows.clear();
    };
    sourceConnections << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                 [shiftRows](const QModelIndex &parent, int first, int last) {
                                     shiftRows(parent, first, last, false);
                                 })
                      << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                 [shiftRows](const QModelIndex &parent, int first, int last) {
                                     shiftRows(parent, first, last, true);
                                 });
}

void MediaFilterProxy::setCategory(int newCategory)
{
    category = newCategory;
    refilter();
}

void MediaFilterProxy::setSearchText(const QString &text)
{
    searchText = text;
    searchKey = normalizeForSearch(text);
    refilter();
}

void MediaFilterProxy::setProjectFilter(const QSet<QString> &projects)
{
    projectFilter = projects;
    refilter();
}

void MediaFilterProxy::setBinFilterMobs(bool isActive, const QSet<QString> &acceptedMobs)
{
    binFilterActive = isActive;
    binFilterMobs = isActive ? acceptedMobs : QSet<QString>();
    refilter();
}

void MediaFilterProxy::refilter()
{
    // Marked NotAsked first, so visibleTotals does not trust answers from the old filter before
    // filterAcceptsRow runs again.
    std::fill(acceptedRows.begin(), acceptedRows.end(), NotAsked);
    // One layout change instead of a remove or insert signal per run of rows whose
    // visibility changed: with a view attached the latter costs seconds on large
    // tables. The sort column and order stay, and the new rows come back sorted.
    invalidate();
}

MediaFilterProxy::VisibleTotals MediaFilterProxy::visibleTotals() const
{
    VisibleTotals totals;
    totals.rows = rowCount();
    if (!sourceTable)
        return totals;
    const QList<MediaFile> &files = sourceTable->files();
    // Fast path: when every row has an answer and the accepted count equals the proxy's row count,
    // sizes are summed straight from the records without mapping proxy rows.
    if (acceptedRows.size() == size_t(files.size())) {
        int rows = 0;
        qint64 bytes = 0;
        bool complete = true;
        for (size_t i = 0; i < acceptedRows.size(); ++i) {
            if (acceptedRows[i] == Accepted) {
                ++rows;
                bytes += files.at(qsizetype(i)).sizeBytes;
            } else if (acceptedRows[i] == NotAsked) {
                complete = false;
                break;
            }
        }
        if (complete && rows == totals.rows) {
            totals.bytes = bytes;
            return totals;
        }
    }
    // Otherwise each proxy row is mapped back to its record; with no rows this is sumSizeOfRows(0,
    // -1), which returns 0.
    totals.bytes = sumSizeOfRows(0, totals.rows - 1);
    return totals;
}

qint64 MediaFilterProxy::sumSizeOfRows(int first, int last) const
{
    if (!sourceTable)
        return 0;
    // The range is clamped to the proxy's rows, so (-5, 100) on 10 rows sums rows 0 to 9.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    qint64 bytes = 0;
    for (int row = first; row <= last; ++row)
        bytes += sourceTable->fileAt(mapToSource(index(row, 0)).row()).sizeBytes;
    return bytes;
}

bool MediaFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // Rows the table does not hold are rejected rather than read.
    if (!sourceTable || sourceRow < 0 || sourceRow >= sourceTable->rowCount())
        return false;
    const MediaFile &f = sourceTable->fileAt(sourceRow);
    bool accept = matchesCategory(category, f);
    if (accept && !projectFilter.isEmpty())
        accept = projectFilter.contains(f.project);
    if (accept && binFilterActive) {
        // A file passes when either its MOB id or its master MOB id is in the set; empty ids never
        // match.
        accept = (!f.mobId.isEmpty() && binFilterMobs.contains(f.mobId))
                 || (!f.masterMobId.isEmpty() && binFilterMobs.contains(f.masterMobId));
    }
    if (accept && !searchText.isEmpty())
        accept = matchesSearch(sourceRow);

    // Only top-level rows are recorded. A vector of the wrong length is rebuilt at the table's
    // size with every row NotAsked.
    if (!sourceParent.isValid()) {
        if (acceptedRows.size() != size_t(sourceTable->rowCount()))
            acceptedRows.assign(size_t(sourceTable->rowCount()), NotAsked);
        acceptedRows[size_t(sourceRow)] = accept ? Accepted : Rejected;
    }
    return accept;
}

bool MediaFilterProxy::matchesSearch(int sourceRow) const
{
    // The index is rebuilt when missing or out of step with the table's row count, and re-keyed
    // only when the normalized search key changed.
    if (!searchIndex || searchIndex->rowCount() != sourceTable->rowCount())
        searchIndex = std::make_unique<SearchIndex>(sourceTable->files());
    if (searchIndex->key() != searchKey)
        searchIndex->setKey(searchKey, sourceTable->files());
    return searchIndex->matches(sourceRow);
}

bool MediaFilterProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!sourceTable)
        return QSortFilterProxyModel::lessThan(left, right);
    const int column = left.column();
    // A column outside the table's range never sorts anything before anything else.
    if (column < 0 || column >= MediaTableModel::ColumnCount)
        return false;
    // left and right are source indices, so their rows index the per-column ranks directly.
    const std::vector<int> &ranks = ranksFor(column);
    const int l = left.row();
    const int r = right.row();
    // Rows outside the rank vector compare as not less either way.
    if (l < 0 || r < 0 || size_t(l) >= ranks.size() || size_t(r) >= ranks.size())
        return false;
    return ranks[size_t(l)] < ranks[size_t(r)];
}

void MediaFilterProxy::dropRowCaches()
{
    for (std::vector<int> &ranks : sortRanks)
        ranks.clear();
    searchIndex.reset();
    acceptedRows.clear();
}

void MediaFilterProxy::keepRowCaches(const std::vector<bool> &gone)
{
    // Ranks of the rows that stay still order them; filter answers still hold.
    const auto compact = [&gone](auto &values) {
        // A cache of another length no longer lines up with gone and is cleared. Otherwise the
        // entries of kept rows slide down in order, so [a, b, c, d] with gone [0, 1, 0, 1] becomes
        // [a, c].
        if (values.size() != gone.size()) {
            values.clear();
            return;
        }
        size_t kept = 0;
        for (size_t row = 0; row < values.size(); ++row) {
            if (!gone[row])
                values[kept++] = values[row];
        }
        values.resize(kept);
    };
    for (std::vector<int> &ranks : sortRanks)
        compact(ranks);
    compact(acceptedRows);
    if (searchIndex)
        searchIndex->removeRows(gone);
}

const std::vector<int> &MediaFilterProxy::ranksFor(int column) const
{
    const QList<MediaFile> &files = sourceTable->files();
    std::vector<int> &ranks = sortRanks[size_t(column)];
    const bool rawHex = sourceTable->codecAsRawHex();
    // Codec ranks depend on whether codecs are shown as raw hex, so a change of that setting
    // discards them.
    if (column == MediaTableModel::CodecColumn && ranksRawHex != rawHex) {
        ranks.clear();
        ranksRawHex = rawHex;
    }
    // Ranks are recomputed when their count no longer matches the records; an empty table
    // recomputes on each call.
    if (ranks.size() != size_t(files.size()) || files.isEmpty())
        ranks = columnSortRanks(files, column, rawHex);
    return ranks;
}
