/*
 * Answers whether any of a row's seven search fields contains a key, ignoring case, without a
 * case-insensitive search per field at query time. The constructor sorts rows into two stores.
 * Rows whose fields are all ASCII are lower-cased into one zero-separated byte buffer, found by
 * one scan. Other rows keep their own folded text. setKey turns a key into one hit flag per row,
 * which matches reads. removeRows compacts the buffer, row lists and hits in place, so deletions
 * need no rebuild. setKey must get the table the index covers, because its slow path reads fields
 * by row.
 */
#include "ui/table/searchindex.h"

#include "ui/table/mediafilterproxy.h"
#include "ui/table/rowremoval.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

void searchedFields(const MediaFile& f, const QString* (&out)[7])
{
    out[0] = &f.clipName;
    out[1] = &f.project;
    out[2] = &f.bin;
    out[3] = &f.folder;
    out[4] = &f.codec;
    out[5] = &f.volumeName;
    out[6] = &f.fileName;
}

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

bool matchesSlowly(const MediaFile& f, const QString& key)
{
    const QString* fields[7];
    searchedFields(f, fields);
    for (const QString* field : fields) {
        // The slow path normalizes each field on every call and lets Qt compare
        // case-insensitively; it is taken for rows or keys whose folding is not exact.
        if (normalizeForSearch(*field).contains(key, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Normalized and case-folded; exact when folding kept the length.
QString foldForSearch(const QString& text, bool* exact)
{
    const QString normalized = normalizeForSearch(text);
    // Folding can turn one unit into several, so a position in the folded text would no longer
    // match Qt's unit-by-unit comparison; exact records that.
    QString folded = normalized.toCaseFolded();
    *exact = folded.size() == normalized.size();
    return folded;
}

} // namespace

// Qt's case-insensitive search compares case-folded UTF-16 units, so a plain search
// for the folded key in the folded fields finds the same rows whenever folding
// keeps the lengths. ASCII folds to ASCII, so ASCII rows can hold only a key that
// folds to ASCII, and a zero separator cannot be part of a match of a key without one.
SearchIndex::SearchIndex(const QList<MediaFile>& table)
    : rows(int(table.size()))
{
    // The first pass sizes the buffer for every field plus one separator each; rows that turn out
    // non-ASCII give their space back, and the final truncate trims the rest.
    qsizetype total = 0;
    for (const MediaFile& f : table) {
        const QString* fields[7];
        searchedFields(f, fields);
        for (const QString* field : fields)
            total += field->size() + 1;
    }
    asciiText.resize(total);
    char* const buffer = asciiText.data();
    qsizetype used = 0;
    byteStarts.reserve(size_t(table.size()) + 1);
    byteRows.reserve(size_t(table.size()));
    for (qsizetype row = 0; row < table.size(); ++row) {
        const MediaFile& f = table.at(row);
        const QString* fields[7];
        searchedFields(f, fields);
        const qsizetype start = used;
        bool ascii = true;
        for (const QString* field : fields) {
            const char16_t* p = reinterpret_cast<const char16_t*>(field->constData());
            const qsizetype size = field->size();
            char* out = buffer + used;
            for (qsizetype k = 0; k < size; ++k) {
                const char16_t u = p[k];
                if (u >= 128) {
                    ascii = false;
                    break;
                }
                // Only A to Z change, which is all that lower-casing and case folding do to ASCII.
                out[k] = char(u >= u'A' && u <= u'Z' ? u + 32 : u);
            }
            if (!ascii)
                break;
            out[size] = '\0';
            used += size + 1;
        }
        if (ascii) {
            byteStarts.push_back(start);
            byteRows.push_back(int(row));
            continue;
        }
        // Rewinding used lets the next row overwrite whatever part of this row was written before
        // a non-ASCII unit stopped it.
        used = start;
        QString text;
        bool exact = true;
        for (const QString* field : fields) {
            bool fieldExact = true;
            text += isAscii(*field) ? field->toLower() : foldForSearch(*field, &fieldExact);
            // The zero after each field keeps a match from running across two fields, as long as
            // the key holds no zero.
            text += QChar(u'\0');
            exact = exact && fieldExact;
        }
        otherRows.push_back(int(row));
        otherText.push_back(text);
        otherExact.push_back(exact);
    }
    asciiText.truncate(used);
    // A closing offset gives every row a next start, so removeRows can read a row's length as
    // byteStarts[slot + 1] minus its start, and upper_bound always has a bound.
    byteStarts.push_back(used);
}

void SearchIndex::setKey(const QString& key, const QList<MediaFile>& files)
{
    currentKey = key;
    hits.assign(size_t(rows), false);
    // An empty key, or one holding a zero that could match the separators, cannot use the index
    // and goes through the slow path for every row.
    bool keyExact = !key.isEmpty() && !key.contains(QChar(u'\0'));
    const bool keyAscii = isAscii(key);
    QString foldedKey = keyAscii ? key.toLower() : foldForSearch(key, &keyExact);
    if (!keyExact) {
        for (qsizetype row = 0; row < rows; ++row)
            hits[size_t(row)] = matchesSlowly(files.at(row), key);
        return;
    }
    // ASCII only folds to ASCII, so a key whose folding is not all ASCII cannot occur in an ASCII
    // row, and those rows keep false.
    if (keyAscii || isAscii(foldedKey)) {
        const QByteArray needle = foldedKey.toLatin1();
        const std::string_view text(asciiText.constData(), size_t(asciiText.size()));
        const std::string_view pattern(needle.constData(), size_t(needle.size()));
        size_t at = text.find(pattern);
        while (at != std::string_view::npos) {
            // upper_bound finds the first row start past the match, and the slot before it holds
            // the match; with starts {0, 10, 25} and a match at 12, next points at 25 and slot is
            // 1.
            const auto next = std::upper_bound(byteStarts.begin(), byteStarts.end(), qsizetype(at));
            const size_t slot = size_t(next - byteStarts.begin()) - 1;
            hits[size_t(byteRows[slot])] = true;
            if (slot + 1 >= byteRows.size())
                break;
            // The search resumes at the next row's start, since one hit decides a row and further
            // matches in it would only cost time.
            at = text.find(pattern, size_t(*next));
        }
    }
    for (size_t i = 0; i < otherRows.size(); ++i) {
        const int row = otherRows[i];
        hits[size_t(row)] = otherExact[i] ? otherText[i].contains(foldedKey) : matchesSlowly(files.at(row), key);
    }
}

bool SearchIndex::matches(int row) const
{
    // Rows outside the flags, including every row of an emptied index or one with no key set, do
    // not match.
    return row >= 0 && size_t(row) < hits.size() && hits[size_t(row)];
}

void SearchIndex::removeRows(const std::vector<bool>& gone)
{
    // A mask of another size cannot be applied row by row, so the index is emptied and has zero
    // rows.
    if (gone.size() != size_t(rows)) {
        *this = SearchIndex();
        return;
    }
    const std::vector<int> newRow = rowNumbersAfterRemoval(gone);
    const int kept = int(std::count(gone.begin(), gone.end(), false));

    char* const text = asciiText.data();
    qsizetype used = 0;
    size_t asciiRows = 0;
    for (size_t slot = 0; slot < byteRows.size(); ++slot) {
        const int row = newRow[size_t(byteRows[slot])];
        if (row < 0)
            continue;
        const qsizetype from = byteStarts[slot];
        const qsizetype length = byteStarts[slot + 1] - from;
        if (from != used)
            std::memmove(text + used, text + from, size_t(length));
        // asciiRows never passes slot, so this write never overwrites byteStarts[slot + 1] before
        // the next step reads it; memmove copes with the overlapping move toward the front.
        byteStarts[asciiRows] = used;
        byteRows[asciiRows] = row;
        used += length;
        ++asciiRows;
    }
    byteRows.resize(asciiRows);
    byteStarts.resize(asciiRows + 1);
    byteStarts[asciiRows] = used;
    asciiText.truncate(used);

    size_t others = 0;
    for (size_t i = 0; i < otherRows.size(); ++i) {
        const int row = newRow[size_t(otherRows[i])];
        if (row < 0)
            continue;
        otherRows[others] = row;
        otherText[others] = std::move(otherText[i]);
        otherExact[others] = otherExact[i];
        ++others;
    }
    otherRows.resize(others);
    otherText.resize(others);
    otherExact.resize(others);

    // Flags that are not one per row (no key set yet) are all dropped, and the key is cleared to
    // match.
    if (!dropRemovedRows(hits, gone))
        currentKey.clear();
    rows = kept;
}
