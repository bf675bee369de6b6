#include "ui/table/mediatablemodel.h"

#include <QDateTime>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

#include <vector>

QString kindText(const MediaFile& file)
{
    switch (file.kind) {
    case MediaFile::Video:
        return QStringLiteral("Video");
    case MediaFile::Audio:
        return QStringLiteral("Audio");
    default:
        return QString();
    }
}

QString typeText(const MediaFile& file)
{
    // Only a read header tells a precompute from media; the kind says whether
    // one was read.
    if (file.kind < 0)
        return QString();
    return file.type == MediaFile::Precompute ? QStringLiteral("Precompute") : QStringLiteral("Media");
}

namespace {

const char* const headerTexts[MediaTableModel::ColumnCount] = {
    QT_TRANSLATE_NOOP("MediaTableModel", "Clip Name"),  QT_TRANSLATE_NOOP("MediaTableModel", "Filename"),
    QT_TRANSLATE_NOOP("MediaTableModel", "Project"),    QT_TRANSLATE_NOOP("MediaTableModel", "Bin"),
    QT_TRANSLATE_NOOP("MediaTableModel", "Kind"),       QT_TRANSLATE_NOOP("MediaTableModel", "Codec"),
    QT_TRANSLATE_NOOP("MediaTableModel", "Resolution"), QT_TRANSLATE_NOOP("MediaTableModel", "FPS"),
    QT_TRANSLATE_NOOP("MediaTableModel", "Duration"),   QT_TRANSLATE_NOOP("MediaTableModel", "Size (MB)"),
    QT_TRANSLATE_NOOP("MediaTableModel", "Volume"),     QT_TRANSLATE_NOOP("MediaTableModel", "Date Created"),
    QT_TRANSLATE_NOOP("MediaTableModel", "Type"),
};

QString displayText(const MediaFile& f, int column, bool rawHex)
{
    switch (column) {
    case MediaTableModel::ClipNameColumn:
        return f.clipName;
    case MediaTableModel::FilenameColumn:
        return f.fileName;
    case MediaTableModel::ProjectColumn:
        return f.project;
    case MediaTableModel::BinColumn:
        return f.bin;
    case MediaTableModel::KindColumn:
        return kindText(f);
    case MediaTableModel::CodecColumn:
        return rawHex && !f.codecLabelHex.isEmpty() ? f.codecLabelHex : f.codec;
    case MediaTableModel::ResolutionColumn:
        return f.resolution;
    case MediaTableModel::FpsColumn:
        return f.frameRate;
    case MediaTableModel::DurationColumn:
        return f.durationText();
    case MediaTableModel::SizeColumn:
        return QString::number(double(f.sizeBytes) / 1000000.0, 'f', 1);
    case MediaTableModel::VolumeColumn:
        return f.volumePath;
    case MediaTableModel::DateCreatedColumn:
        return f.created.isValid() ? f.created.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
    case MediaTableModel::TypeColumn:
        return typeText(f);
    }
    return QString();
}

QString projectToolTip(const MediaFile& f)
{
    if (f.matchPending)
        return MediaTableModel::tr("The scan was cancelled before this folder's Avid databases were matched "
                                   "against this file, so whether Avid references it is not known. Scan again "
                                   "to find out.");
    if (f.dbStatus == MediaFile::DatabasesUnreadable)
        return MediaTableModel::tr("This folder's Avid database exists but is unreadable (possibly corrupt), "
                                   "so this file's references could not be checked.");
    if (f.dbStatus == MediaFile::NoDatabases)
        return MediaTableModel::tr("This folder has no Avid databases (msmFMID.pmr / msmMMOB.mdb) \u2014 "
                                   "Avid has never indexed it.");
    if (f.noReference)
        return MediaTableModel::tr("No reference in the folder's MDB or PMR databases. Expected in Interplay "
                                   "environments \u2014 the media may still be in use.");
    return QString();
}

} // namespace

MediaTableModel::MediaTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

MediaTableModel::~MediaTableModel() = default;

// The proxy asks for two indexes per comparison while it sorts; the base class's
// version checks them through two more virtual calls each.
QModelIndex MediaTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || row >= fileRows.size() || column >= ColumnCount || parent.isValid())
        return QModelIndex();
    return createIndex(row, column);
}

int MediaTableModel::rowCount(const QModelIndex&) const
{
    return int(fileRows.size());
}

int MediaTableModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant MediaTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= fileRows.size() || index.column() < 0
        || index.column() >= ColumnCount)
        return QVariant();
    const MediaFile& f = fileRows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(f, column, rawHex);
    case Qt::ToolTipRole:
        if (column == ProjectColumn) {
            const QString tip = projectToolTip(f);
            if (!tip.isEmpty())
                return tip;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == SizeColumn)
            return QVariant::fromValue(int(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant();
    case Qt::UserRole:
        if (column == SizeColumn)
            return QVariant::fromValue<qint64>(f.sizeBytes);
        if (column == DateCreatedColumn)
            return f.created;
        return displayText(f, column, rawHex);
    default:
        return QVariant();
    }
}

QVariant MediaTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return tr(headerTexts[section]);
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case BinColumn:
            return tr("The bin this clip was originally imported into.");
        case VolumeColumn:
            return tr("The filepath for this clip.");
        case DateCreatedColumn:
            return tr("Blank when the file system doesn't record a creation date.");
        default:
            break;
        }
    }
    return QVariant();
}

void MediaTableModel::setFiles(const QList<MediaFile>& newFiles)
{
    beginResetModel();
    fileRows = newFiles;
    endResetModel();
}

const MediaFile& MediaTableModel::fileAt(int row) const
{
    static const MediaFile empty;
    if (row < 0 || row >= fileRows.size())
        return empty;
    return fileRows.at(row);
}

namespace {

// The removal's slices run on a pool of their own: rank and index builds on
// the global pool cannot hold them up.
QThreadPool* removalPool()
{
    static QThreadPool pool;
    return &pool;
}

// Runs work(first, last) over [0, count) in slices, on the pool for a large
// table; returns the slices' bounds.
template <typename Work>
std::vector<std::pair<qsizetype, qsizetype>> inSlices(qsizetype count, Work work)
{
    constexpr qsizetype rowsForSlices = 65536;
    const qsizetype sliceCount =
        count < rowsForSlices ? 1 : qsizetype(std::max(1, removalPool()->maxThreadCount())) * 4;
    std::vector<std::pair<qsizetype, qsizetype>> slices;
    for (qsizetype k = 0; k < sliceCount; ++k)
        slices.emplace_back(count * k / sliceCount, count * (k + 1) / sliceCount);
    if (slices.size() == 1) {
        work(slices.front());
        return slices;
    }
    QtConcurrent::blockingMap(removalPool(), slices,
                              [&work](const std::pair<qsizetype, qsizetype>& slice) { work(slice); });
    return slices;
}

} // namespace

void MediaTableModel::removeFilesByPath(const QSet<QString>& paths)
{
    if (paths.isEmpty() || fileRows.isEmpty())
        return;
    const qsizetype count = fileRows.size();
    // Each slice marks its own rows (a byte each, so no two slices share one).
    std::vector<quint8> marks(size_t(count), 0);
    const MediaFile* rows = fileRows.constData();
    const auto slices = inSlices(count, [&](const std::pair<qsizetype, qsizetype>& slice) {
        for (qsizetype row = slice.first; row < slice.second; ++row)
            marks[size_t(row)] = paths.contains(rows[row].filePath) ? 1 : 0;
    });
    std::vector<bool> gone(size_t(count), false);
    qsizetype removed = 0;
    for (size_t row = 0; row < marks.size(); ++row) {
        if (marks[row]) {
            gone[row] = true;
            ++removed;
        }
    }
    if (removed == 0)
        return;

    if (removed <= maxRowsRemovedInPlace) {
        const auto removeRun = [this](int first, int last) {
            beginRemoveRows(QModelIndex(), first, last);
            fileRows.remove(first, last - first + 1);
            endRemoveRows();
        };
        int runEnd = -1;
        for (int row = int(count) - 1; row >= 0; --row) {
            if (gone[size_t(row)]) {
                if (runEnd < 0)
                    runEnd = row;
            } else if (runEnd >= 0) {
                removeRun(row + 1, runEnd);
                runEnd = -1;
            }
        }
        if (runEnd >= 0)
            removeRun(0, runEnd);
        return;
    }

    // Every removal signal costs the proxy and the view a pass over all their
    // rows, and a sorted proxy splits one block of source rows into as many
    // removals as it has runs in the sort order; scattered rows would make that
    // quadratic. One reset, with the kept rows gathered in one pass, stays linear.
    removalInProgress = &gone;
    beginResetModel();
    // Where each slice's kept rows start in the new list.
    std::vector<qsizetype> keptBefore(slices.size() + 1, 0);
    for (size_t k = 0; k < slices.size(); ++k) {
        qsizetype kept = 0;
        for (qsizetype row = slices[k].first; row < slices[k].second; ++row)
            kept += marks[size_t(row)] ? 0 : 1;
        keptBefore[k + 1] = keptBefore[k] + kept;
    }
    QList<MediaFile> keptRows(keptBefore.back());
    MediaFile* out = keptRows.data();
    // Records another list still shares (an export under way) are copied,
    // never moved out from under it.
    const bool shared = !fileRows.isDetached();
    MediaFile* own = shared ? nullptr : fileRows.data();
    std::vector<size_t> sliceIndexes(slices.size());
    for (size_t k = 0; k < slices.size(); ++k)
        sliceIndexes[k] = k;
    const auto gather = [&](size_t k) {
        qsizetype next = keptBefore[k];
        for (qsizetype row = slices[k].first; row < slices[k].second; ++row) {
            if (marks[size_t(row)])
                continue;
            if (own)
                out[next++] = std::move(own[row]);
            else
                out[next++] = rows[row];
        }
    };
    if (slices.size() == 1)
        gather(0);
    else
        QtConcurrent::blockingMap(removalPool(), sliceIndexes, gather);
    std::swap(fileRows, keptRows);
    endResetModel();
    removalInProgress = nullptr;
    // The removed records (and what is left of the moved ones) are freed on
    // the pool: their texts are most of the time such a removal takes.
    QThreadPool::globalInstance()->start(
        [old = std::move(keptRows)]() mutable { const QList<MediaFile> freed = std::move(old); });
}

void MediaTableModel::setCodecAsRawHex(bool on)
{
    if (on == rawHex)
        return;
    rawHex = on;
    if (!fileRows.isEmpty())
        emit dataChanged(index(0, CodecColumn), index(int(fileRows.size()) - 1, CodecColumn), {Qt::DisplayRole});
}
