#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

#include "core/mediafile.h"

// The search filter's view of a file table: the seven searched fields of every
// row (clip name, project, bin, folder, codec, volume name, file name), normalized
// and case-folded once, so a search is mostly one byte scan through one buffer
// instead of seven case-insensitive searches per row.
class SearchIndex
{
public:
    SearchIndex() = default;
    explicit SearchIndex(const QList<MediaFile>& files);

    int rowCount() const { return rows; }

    // key: a search text already passed through normalizeForSearch; table: the
    // rows the index was built from (or compacted to).
    void setKey(const QString& key, const QList<MediaFile>& table);
    const QString& key() const { return currentKey; }

    // Some searched field of the row contains the key, ignoring case.
    bool matches(int row) const;

    // Drops the rows marked true, keeping the others' text and answers.
    void removeRows(const std::vector<bool>& gone);

private:
    int rows = 0;
    // Rows whose seven fields are all ASCII, lower-cased, each field followed by a
    // zero byte, one row after the other; byteStarts holds where each such row
    // begins and byteRows which row it is.
    QByteArray asciiText;
    std::vector<qsizetype> byteStarts;
    std::vector<int> byteRows;
    // Every other row, searched on its own: the fields normalized and folded.
    std::vector<int> otherRows;
    std::vector<QString> otherText;
    std::vector<bool> otherExact; // folding kept every field's length
    std::vector<bool> hits;
    QString currentKey;
};
