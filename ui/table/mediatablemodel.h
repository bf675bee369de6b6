#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

#include "core/mediafile.h"

// "Audio", "Video", or empty for a file whose header did not say.
QString kindText(const MediaFile& file);
// "Precompute", "Media", or empty for a file whose header was never read.
QString typeText(const MediaFile& file);

// Every file of the last scan, one row per file in scan order, as the 13 columns
// of the main table. The view never shows it directly; MediaFilterProxy does.
class MediaTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        ClipNameColumn = 0,
        FilenameColumn,
        ProjectColumn,
        BinColumn,
        KindColumn,
        CodecColumn,
        ResolutionColumn,
        FpsColumn,
        DurationColumn,
        SizeColumn,
        VolumeColumn,
        DateCreatedColumn,
        TypeColumn,
    };
    static constexpr int ColumnCount = 13;

    explicit MediaTableModel(QObject* parent = nullptr);
    ~MediaTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Replaces every row (one model reset).
    void setFiles(const QList<MediaFile>& newFiles);
    // The rows, read-only (project summary, rebalance launcher, tab counts).
    const QList<MediaFile>& files() const { return fileRows; }

    // The record of a source row; out-of-range rows give one shared empty record.
    const MediaFile& fileAt(int row) const;

    // Removes every row whose filePath is in paths. Up to maxRowsRemovedInPlace
    // rows go with one begin/end pair per block of adjacent rows, the block
    // nearest the end first; more go in one model reset.
    void removeFilesByPath(const QSet<QString>& paths);
    static constexpr int maxRowsRemovedInPlace = 32;

    // During the reset of a removal, which of the rows before it go (true);
    // null at any other time. Lets the proxy keep what it derived from the
    // rows that stay instead of deriving it again.
    const std::vector<bool>* rowsBeingRemoved() const { return removalInProgress; }

    // Debug menu "Raw hex": column 5 shows codecLabelHex where a file has one.
    void setCodecAsRawHex(bool on);
    bool codecAsRawHex() const { return rawHex; }

private:
    QList<MediaFile> fileRows;
    bool rawHex = false;
    const std::vector<bool>* removalInProgress = nullptr;
};
