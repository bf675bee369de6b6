#include "ui/mediafilterproxy.h"

#include "ui/filtercategory.h"
#include "ui/mediatablemodel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

namespace {

// Sort ranks: a column's order is computed once over all source rows from keys
// taken out of the records, so the proxy's own sort compares two ints per step
// instead of building texts or variants for every comparison.

template <typename Less>
std::vector<int> ranksFromOrder(int n, Less less)
{
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), less);
    std::vector<int> ranks(static_cast<size_t>(n));
    int rank = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && less(order[size_t(i) - 1], order[size_t(i)]))
            ++rank;
        ranks[size_t(order[size_t(i)])] = rank;
    }
    return ranks;
}

// Case-insensitive text order as QString::compare(..., Qt::CaseInsensitive) gives it:
// that compares the case-folded UTF-16 units one by one, so comparing folded copies
// unit by unit is the same order. A fold that changes a text's length (none in the
// simple folding Qt applies, but cheap to guard) sends the column the slow way.
class TextKeys
{
public:
    template <typename Get>
    TextKeys(const QList<MediaFile> &files, Get get)
        : originals(size_t(files.size()))
        , folded(size_t(files.size()))
        , prefixes(size_t(files.size()))
    {
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString &text = get(files.at(i));
            QString f = text.toCaseFolded();
            if (f.size() != text.size())
                exact = false;
            quint64 prefix = 0;
            for (qsizetype k = 0; k < 4; ++k)
                prefix = (prefix << 16) | (k < f.size() ? f.at(k).unicode() : 0u);
            prefixes[size_t(i)] = prefix;
            originals[size_t(i)] = text;
            folded[size_t(i)] = std::move(f);
        }
    }

    // -1, 0, 1 like a three-way compare.
    int compare(int a, int b) const
    {
        if (!exact)
            return QString::compare(originals[size_t(a)], originals[size_t(b)], Qt::CaseInsensitive);
        const quint64 pa = prefixes[size_t(a)];
        const quint64 pb = prefixes[size_t(b)];
        if (pa != pb)
            return pa < pb ? -1 : 1;
        const QString &fa = folded[size_t(a)];
        const QString &fb = folded[size_t(b)];
        const std::u16string_view va(reinterpret_cast<const char16_t *>(fa.constData()), size_t(fa.size()));
        const std::u16string_view vb(reinterpret_cast<const char16_t *>(fb.constData()), size_t(fb.size()));
        const int c = va.compare(vb);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }

private:
    std::vector<QString> originals;
    std::vector<QString> folded;
    std::vector<quint64> prefixes;
    bool exact = true;
};

template <typename Get>
std::vector<int> textRanks(const QList<MediaFile> &files, Get get)
{
    const TextKeys keys(files, get);
    return ranksFromOrder(int(files.size()), [&](int a, int b) { return keys.compare(a, b) < 0; });
}

template <typename Key>
std::vector<int> keyRanks(const std::vector<Key> &keys)
{
    return ranksFromOrder(int(keys.size()), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
}

int audioFirstKey(int kind)
{
    return kind == 1 ? 0 : 1;
}

int roundedRate(const QString &frameRate)
{
    const double rate = frameRate.toDouble();
    if (rate >= 1.0 && rate < 1000.0)
        return int(std::round(rate));
    return 0;
}

std::vector<int> computeRanks(const QList<MediaFile> &files, int column, bool rawHex)
{
    const size_t n = size_t(files.size());
    switch (column) {
    case MediaTableModel::ClipNameColumn:
        return textRanks(files, [](const MediaFile &f) -> const QString & { return f.clipName; });
    case MediaTableModel::FilenameColumn:
        return textRanks(files, [](const MediaFile &f) -> const QString & { return f.fileName; });
    case MediaTableModel::ProjectColumn:
        return textRanks(files, [](const MediaFile &f) -> const QString & { return f.project; });
    case MediaTableModel::BinColumn:
        return textRanks(files, [](const MediaFile &f) -> const QString & { return f.bin; });
    case MediaTableModel::VolumeColumn:
        return textRanks(files, [](const MediaFile &f) -> const QString & { return f.volumePath; });
    case MediaTableModel::CodecColumn:
        return textRanks(files, [rawHex](const MediaFile &f) -> const QString & {
            return rawHex && !f.codecLabelHex.isEmpty() ? f.codecLabelHex : f.codec;
        });
    case MediaTableModel::KindColumn: {
        std::vector<int> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = audioFirstKey(files.at(qsizetype(i)).kind);
        return keyRanks(keys);
    }
    case MediaTableModel::TypeColumn: {
        std::vector<int> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = files.at(qsizetype(i)).type == 0 ? 0 : 1;
        return keyRanks(keys);
    }
    case MediaTableModel::SizeColumn: {
        std::vector<qint64> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = files.at(qsizetype(i)).sizeBytes;
        return keyRanks(keys);
    }
    case MediaTableModel::DateCreatedColumn: {
        // Every invalid date-time is equal to the others and before any valid one.
        std::vector<std::pair<int, qint64>> keys(n);
        for (size_t i = 0; i < n; ++i) {
            const QDateTime &c = files.at(qsizetype(i)).created;
            keys[i] = c.isValid() ? std::pair<int, qint64>(1, c.toMSecsSinceEpoch()) : std::pair<int, qint64>(0, 0);
        }
        return keyRanks(keys);
    }
    case MediaTableModel::DurationColumn: {
        std::vector<std::pair<double, int>> keys(n);
        for (size_t i = 0; i < n; ++i) {
            const MediaFile &f = files.at(qsizetype(i));
            keys[i] = {durationSeconds(f), audioFirstKey(f.kind)};
        }
        return keyRanks(keys);
    }
    case MediaTableModel::ResolutionColumn: {
        const TextKeys text(files, [](const MediaFile &f) -> const QString & { return f.resolution; });
        std::vector<std::pair<int, int>> sizes(n);
        for (size_t i = 0; i < n; ++i) {
            const QSize s = parseResolution(files.at(qsizetype(i)).resolution);
            sizes[i] = {s.width(), s.height()};
        }
        return ranksFromOrder(int(n), [&](int a, int b) {
            if (sizes[size_t(a)] != sizes[size_t(b)])
                return sizes[size_t(a)] < sizes[size_t(b)];
            return text.compare(a, b) < 0;
        });
    }
    case MediaTableModel::FpsColumn: {
        // A NaN rate compares as neither smaller nor larger than anything; any place
        // is consistent with that, and keeping NaN rows together first keeps the
        // order a strict weak one.
        const TextKeys text(files, [](const MediaFile &f) -> const QString & { return f.frameRate; });
        std::vector<double> rates(n);
        for (size_t i = 0; i < n; ++i)
            rates[i] = files.at(qsizetype(i)).frameRate.toDouble();
        return ranksFromOrder(int(n), [&](int a, int b) {
            const double ra = rates[size_t(a)];
            const double rb = rates[size_t(b)];
            const bool nanA = std::isnan(ra);
            const bool nanB = std::isnan(rb);
            if (nanA || nanB)
                return nanA && !nanB;
            if (ra != rb)
                return ra < rb;
            return text.compare(a, b) < 0;
        });
    }
    default:
        break;
    }
    return std::vector<int>(n, 0);
}

} // namespace

QString normalizeForSearch(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return text.normalized(QString::NormalizationForm_C);
    }
    return text;
}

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
    dropSortRanks();

    QSortFilterProxyModel::setSourceModel(model);
    sourceTable = qobject_cast<MediaTableModel *>(model);

    if (model) {
        // The "about to" signals arrive before the base class handles the change
        // and sorts again, so the ranks are rebuilt from the new rows.
        sourceConnections << connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                                     &MediaFilterProxy::dropSortRanks)
                          << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                     &MediaFilterProxy::dropSortRanks)
                          << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                                     &MediaFilterProxy::dropSortRanks)
                          << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this,
                                     &MediaFilterProxy::dropSortRanks)
                          << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                                     &MediaFilterProxy::dropSortRanks);
    }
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
    // One layout change instead of a remove or insert signal per run of rows that
    // changed visibility: with a view attached the latter costs seconds on large
    // tables. The sort column and order are kept and the rows sorted again.
    invalidate();
}

MediaFilterProxy::VisibleTotals MediaFilterProxy::visibleTotals() const
{
    VisibleTotals totals;
    totals.rows = rowCount();
    totals.bytes = sumSizeOfRows(0, totals.rows - 1);
    return totals;
}

qint64 MediaFilterProxy::sumSizeOfRows(int first, int last) const
{
    if (!sourceTable || last < first)
        return 0;
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    qint64 bytes = 0;
    for (int row = first; row <= last; ++row)
        bytes += sourceTable->fileAt(mapToSource(index(row, 0)).row()).sizeBytes;
    return bytes;
}

bool MediaFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (!sourceTable || sourceRow < 0 || sourceRow >= sourceTable->rowCount())
        return false;
    const MediaFile &f = sourceTable->fileAt(sourceRow);
    if (!matchesCategory(category, f))
        return false;
    if (!projectFilter.isEmpty() && !projectFilter.contains(f.project))
        return false;
    if (binFilterActive) {
        const bool byMob = !f.mobId.isEmpty() && binFilterMobs.contains(f.mobId);
        if (!byMob && !(!f.masterMobId.isEmpty() && binFilterMobs.contains(f.masterMobId)))
            return false;
    }
    if (searchText.isEmpty())
        return true;
    for (const QString *field : {&f.clipName, &f.project, &f.bin, &f.folder, &f.codec, &f.volumeName, &f.fileName}) {
        if (normalizeForSearch(*field).contains(searchKey, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool MediaFilterProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!sourceTable)
        return QSortFilterProxyModel::lessThan(left, right);
    const int column = left.column();
    if (column < 0 || column >= MediaTableModel::ColumnCount)
        return false;
    const std::vector<int> &ranks = ranksFor(column);
    const int l = left.row();
    const int r = right.row();
    if (l < 0 || r < 0 || size_t(l) >= ranks.size() || size_t(r) >= ranks.size())
        return false;
    return ranks[size_t(l)] < ranks[size_t(r)];
}

void MediaFilterProxy::dropSortRanks()
{
    for (std::vector<int> &ranks : sortRanks)
        ranks = std::vector<int>();
}

const std::vector<int> &MediaFilterProxy::ranksFor(int column) const
{
    const QList<MediaFile> &files = sourceTable->files();
    std::vector<int> &ranks = sortRanks[size_t(column)];
    const bool rawHex = sourceTable->codecAsRawHex();
    if (column == MediaTableModel::CodecColumn && ranksRawHex != rawHex) {
        ranks.clear();
        ranksRawHex = rawHex;
    }
    if (ranks.size() != size_t(files.size()) || files.isEmpty())
        ranks = computeRanks(files, column, rawHex);
    return ranks;
}
