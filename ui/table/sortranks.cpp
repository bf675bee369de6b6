#include "ui/table/sortranks.h"

#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatablemodel.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <tuple>
#include <type_traits>

namespace {

template <typename Less>
std::vector<int> ranksFromOrder(std::vector<int> order, Less less)
{
    std::vector<int> ranks(order.size());
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            ++rank;
        ranks[size_t(order[i])] = rank;
    }
    return ranks;
}

template <typename Key>
std::vector<int> keyRanks(const std::vector<Key>& keys)
{
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    const auto less = [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; };
    std::sort(order.begin(), order.end(), less);
    return ranksFromOrder(std::move(order), less);
}

// Three-way quicksort: columns such as Project or Volume hold a few texts many
// times over, and equal runs are set aside after one comparison each.
template <typename T, typename Compare>
void sortThreeWay(T* first, T* last, Compare compare, int depth)
{
    while (last - first > 16) {
        if (depth-- == 0) {
            std::sort(first, last, [&](const T& a, const T& b) { return compare(a, b) < 0; });
            return;
        }
        T* mid = first + (last - first) / 2;
        T* tail = last - 1;
        if (compare(*mid, *first) < 0)
            std::swap(*mid, *first);
        if (compare(*tail, *mid) < 0) {
            std::swap(*tail, *mid);
            if (compare(*mid, *first) < 0)
                std::swap(*mid, *first);
        }
        const T pivot = *mid;
        T* lt = first;
        T* i = first;
        T* gt = last;
        while (i < gt) {
            const int c = compare(*i, pivot);
            if (c < 0)
                std::swap(*lt++, *i++);
            else if (c > 0)
                std::swap(*i, *--gt);
            else
                ++i;
        }
        if (lt - first < last - gt) {
            sortThreeWay(first, lt, compare, depth);
            first = gt;
        } else {
            sortThreeWay(gt, last, compare, depth);
            last = lt;
        }
    }
    for (T* i = first + 1; i < last; ++i) {
        for (T* j = i; j > first && compare(*j, *(j - 1)) < 0; --j)
            std::swap(*j, *(j - 1));
    }
}

// Text order of QString::compare(..., Qt::CaseInsensitive). That compares the
// case-folded UTF-16 units one by one, so every text is folded once into one
// buffer where a byte comparison gives the same order: single bytes when the
// column is all ASCII, else big-endian units. The first units travel with the
// sort key so most comparisons never leave it. Should a fold ever change a text's
// length, or a text hold a broken surrogate pair, the column takes the slow way.
template <typename Unit, typename Get>
std::vector<int> foldedTextRanks(const QList<MediaFile>& files, Get get, size_t total, bool* exact)
{
    constexpr quint32 headUnits = 16 / sizeof(Unit);
    const size_t n = size_t(files.size());
    struct Key
    {
        quint64 head0;
        quint64 head1;
        quint32 start;
        quint32 length;
        int row;
    };
    std::vector<Unit> units;
    units.reserve(total);
    std::vector<Key> keys(n);
    for (size_t i = 0; i < n; ++i) {
        const QString& text = get(files.at(qsizetype(i)));
        const size_t start = units.size();
        if constexpr (sizeof(Unit) == 1) {
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                units.push_back(Unit(u >= u'A' && u <= u'Z' ? u + 32 : u));
            }
        } else {
            bool ascii = true;
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                if (u >= 128) {
                    ascii = false;
                    break;
                }
                units.push_back(qToBigEndian(quint16(u >= u'A' && u <= u'Z' ? u + 32 : u)));
            }
            if (!ascii) {
                units.resize(start);
                const QString folded = text.toCaseFolded();
                if (folded.size() != text.size()) {
                    *exact = false;
                    return {};
                }
                char16_t previous = 0;
                for (const QChar c : folded) {
                    const char16_t u = c.unicode();
                    // The comparison weighs a paired low surrogate as its whole code
                    // point, above every unit; only a lone high surrogate before a
                    // unit above the surrogates can tell that from the unit order.
                    if (u >= 0xE000 && QChar::isHighSurrogate(previous)) {
                        *exact = false;
                        return {};
                    }
                    previous = u;
                    units.push_back(qToBigEndian(quint16(u)));
                }
            }
        }
        Key& key = keys[i];
        key.start = quint32(start);
        key.length = quint32(units.size() - start);
        key.row = int(i);
        quint64 head[2] = {0, 0};
        for (quint32 k = 0; k < headUnits; ++k) {
            quint64 u = 0;
            if (k < key.length)
                u = sizeof(Unit) == 1 ? quint64(units[start + k]) : quint64(qFromBigEndian(quint16(units[start + k])));
            quint64& h = head[k / (headUnits / 2)];
            h = (h << (8 * sizeof(Unit))) | u;
        }
        key.head0 = head[0];
        key.head1 = head[1];
    }
    const auto compare = [&](const Key& a, const Key& b) {
        if (a.head0 != b.head0)
            return a.head0 < b.head0 ? -1 : 1;
        if (a.head1 != b.head1)
            return a.head1 < b.head1 ? -1 : 1;
        const quint32 common = std::min(a.length, b.length);
        const int c = common ? std::memcmp(units.data() + a.start, units.data() + b.start, common * sizeof(Unit)) : 0;
        if (c != 0)
            return c;
        return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
    };
    sortThreeWay(keys.data(), keys.data() + n, compare, 64);
    std::vector<int> ranks(n);
    int rank = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && compare(keys[i - 1], keys[i]) != 0)
            ++rank;
        ranks[size_t(keys[i].row)] = rank;
    }
    return ranks;
}

template <typename Get>
std::vector<int> textRanks(const QList<MediaFile>& files, Get get)
{
    size_t total = 0;
    bool ascii = true;
    for (const MediaFile& f : files) {
        const QString& text = get(f);
        total += size_t(text.size());
        if (ascii) {
            for (const QChar c : text) {
                if (c.unicode() >= 128) {
                    ascii = false;
                    break;
                }
            }
        }
    }
    bool exact = total <= std::numeric_limits<quint32>::max();
    if (exact) {
        std::vector<int> ranks = ascii ? foldedTextRanks<quint8>(files, get, total, &exact)
                                       : foldedTextRanks<quint16>(files, get, total, &exact);
        if (exact)
            return ranks;
    }
    std::vector<int> order(size_t(files.size()));
    std::iota(order.begin(), order.end(), 0);
    const auto less = [&](int a, int b) {
        return QString::compare(get(files.at(a)), get(files.at(b)), Qt::CaseInsensitive) < 0;
    };
    std::sort(order.begin(), order.end(), less);
    return ranksFromOrder(std::move(order), less);
}

int audioFirstKey(int kind)
{
    return kind == MediaFile::Audio ? 0 : 1;
}

// Milliseconds since the epoch for date-time order. A local time's conversion asks
// the time-zone rules, which is slow when done for every file; the offset of a
// whole local day is taken once when the day starts and ends on the same offset.
class EpochKeys
{
public:
    qint64 operator()(const QDateTime& t)
    {
        if (t.timeSpec() != Qt::LocalTime)
            return t.toMSecsSinceEpoch();
        const QDate day = t.date();
        auto it = dayOffsets.constFind(day.toJulianDay());
        if (it == dayOffsets.constEnd()) {
            const int startOffset = QDateTime(day, QTime(0, 0)).offsetFromUtc();
            const int endOffset = QDateTime(day, QTime(23, 59, 59, 999)).offsetFromUtc();
            const qint64 offset = startOffset == endOffset ? qint64(startOffset) * 1000 : noSingleOffset;
            it = dayOffsets.insert(day.toJulianDay(), offset);
        }
        if (*it == noSingleOffset)
            return t.toMSecsSinceEpoch();
        const qint64 wall = (day.toJulianDay() - epochDay) * 86400000 + t.time().msecsSinceStartOfDay();
        return wall - *it;
    }

private:
    static constexpr qint64 noSingleOffset = std::numeric_limits<qint64>::min();
    static constexpr qint64 epochDay = 2440588; // 1970-01-01
    QHash<qint64, qint64> dayOffsets;
};

// `parse` of the text `field` of every row, each distinct text parsed once:
// parsing is slow next to everything else here, and a table holds few
// resolutions and rates.
template <typename Parse>
auto parsedOncePerText(const QList<MediaFile>& files, QString MediaFile::*field, Parse parse)
{
    using Value = std::invoke_result_t<Parse, const QString&>;
    QHash<QString, Value> parsed;
    std::vector<Value> values;
    values.reserve(size_t(files.size()));
    for (const MediaFile& file : files) {
        const QString& text = file.*field;
        auto it = parsed.constFind(text);
        if (it == parsed.constEnd())
            it = parsed.insert(text, parse(text));
        values.push_back(*it);
    }
    return values;
}

} // namespace

std::vector<int> columnSortRanks(const QList<MediaFile>& files, int column, bool codecAsRawHex)
{
    const size_t n = size_t(files.size());
    const auto at = [&](size_t i) -> const MediaFile& { return files.at(qsizetype(i)); };
    switch (column) {
    case MediaTableModel::ClipNameColumn:
        return textRanks(files, [](const MediaFile& f) -> const QString& { return f.clipName; });
    case MediaTableModel::FilenameColumn:
        return textRanks(files, [](const MediaFile& f) -> const QString& { return f.fileName; });
    case MediaTableModel::ProjectColumn:
        return textRanks(files, [](const MediaFile& f) -> const QString& { return f.project; });
    case MediaTableModel::BinColumn:
        return textRanks(files, [](const MediaFile& f) -> const QString& { return f.bin; });
    case MediaTableModel::VolumeColumn:
        return textRanks(files, [](const MediaFile& f) -> const QString& { return f.volumePath; });
    case MediaTableModel::CodecColumn:
        return textRanks(files, [codecAsRawHex](const MediaFile& f) -> const QString& {
            return codecAsRawHex && !f.codecLabelHex.isEmpty() ? f.codecLabelHex : f.codec;
        });
    case MediaTableModel::KindColumn: {
        std::vector<int> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = audioFirstKey(at(i).kind);
        return keyRanks(keys);
    }
    case MediaTableModel::TypeColumn: {
        std::vector<int> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = at(i).type == MediaFile::Media ? 0 : 1;
        return keyRanks(keys);
    }
    case MediaTableModel::SizeColumn: {
        std::vector<qint64> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = at(i).sizeBytes;
        return keyRanks(keys);
    }
    case MediaTableModel::DateCreatedColumn: {
        // Every invalid date-time is equal to the others and before any valid one.
        EpochKeys epoch;
        std::vector<std::pair<int, qint64>> keys(n);
        for (size_t i = 0; i < n; ++i) {
            const QDateTime& c = at(i).created;
            keys[i] = c.isValid() ? std::pair<int, qint64>(1, epoch(c)) : std::pair<int, qint64>(0, 0);
        }
        return keyRanks(keys);
    }
    case MediaTableModel::DurationColumn: {
        std::vector<std::pair<double, int>> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = {durationSeconds(at(i)), audioFirstKey(at(i).kind)};
        return keyRanks(keys);
    }
    case MediaTableModel::ResolutionColumn: {
        const std::vector<int> text =
            textRanks(files, [](const MediaFile& f) -> const QString& { return f.resolution; });
        const std::vector<QSize> sizes =
            parsedOncePerText(files, &MediaFile::resolution, [](const QString& t) { return parseResolution(t); });
        std::vector<std::tuple<int, int, int>> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = {sizes[i].width(), sizes[i].height(), text[i]};
        return keyRanks(keys);
    }
    case MediaTableModel::FpsColumn: {
        // A NaN rate is neither smaller nor larger than any other; any place is
        // consistent with that, and keeping NaN rows together first keeps the
        // order a strict weak one.
        const std::vector<int> text =
            textRanks(files, [](const MediaFile& f) -> const QString& { return f.frameRate; });
        const std::vector<double> rates =
            parsedOncePerText(files, &MediaFile::frameRate, [](const QString& t) { return t.toDouble(); });
        std::vector<std::tuple<int, double, int>> keys(n);
        for (size_t i = 0; i < n; ++i) {
            const double rate = rates[i];
            keys[i] = std::isnan(rate) ? std::tuple<int, double, int>(0, 0.0, 0)
                                       : std::tuple<int, double, int>(1, rate, text[i]);
        }
        return keyRanks(keys);
    }
    default:
        break;
    }
    return std::vector<int>(n, 0);
}
