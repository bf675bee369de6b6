/*
 * Reads a folder's msmFMID.pmr file and matches file names against it. The file is a 12-byte
 * little-endian header (magic, version, pair count) followed by FILE records that alternate with
 * fixed 36-byte MASTER records. walkPmrRecords does all the checking and walking once and passes
 * each record to a visitor. readPmrData uses that to build a list of PmrEntry texts, and
 * readPmrTable uses it to build a PmrTable of offsets into the kept bytes plus one shared key
 * text. Lookups go through a name key (form C, lower-cased) and a stem key (last extension
 * dropped, remaining dots made underscores); on damage the walk stops with a warning and keeps
 * what it had already read.
 */
#include "readers/pmrreader.h"

#include "core/logcategories.h"
#include "readers/umid.h"
#include "readers/wholedevice.h"

#include <QDebug>
#include <QVarLengthArray>

#include <algorithm>

namespace {

constexpr quint32 pmrMagic = 1961;
constexpr quint32 pmrVersion = 8;
// Upper bound on the header's pair count; a count of 0 or above this is rejected before any record
// is read.
constexpr quint32 maxPairs = 5000000;
constexpr qint64 minFileSize = 44;
constexpr qint64 headerSize = 12;
// Smallest FILE record: 32 bytes starting at the record, then a u16 name length at offset 32, with
// the name beginning at 34.
constexpr qint64 minRecord = 34;
constexpr qint64 masterRecord = 36;
constexpr quint16 maxNameLength = 1023;

// Apple's Mac OS Roman mapping for 0x80-0xFF, with 0xDB as the euro sign.
constexpr char16_t macRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// All header and record integers are little-endian; the caller must guarantee two readable bytes
// at p.
quint16 readU16(const uchar* p)
{
    return quint16(p[0] | (p[1] << 8));
}

quint32 readU32(const uchar* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// Every record, FILE or MASTER, must start with these four bytes, and the walk stops at the first
// record that does not.
bool hasMobPrefix(const uchar* p)
{
    return p[0] == 0x06 && p[1] == 0x0A && p[2] == 0x2B && p[3] == 0x34;
}

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF, no
// sequence cut short by the end of the field.
bool isValidUtf8(const uchar* s, qint64 n)
{
    qint64 i = 0;
    while (i < n) {
        const uchar c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // lo and hi bound only the first continuation byte. Narrowing them after E0, ED, F0 and F4
        // rejects overlong forms, surrogates and values above U+10FFFF. For example, E0 80 80
        // fails because after E0 the next byte must be A0..BF.
        int extra;
        uchar lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            // 80..C1 and F5..FF can never start a sequence: they are stray continuations, overlong
            // two-byte leads, or out of range.
            return false;
        }
        // The sequence needs extra bytes after i, so i + extra must still be below n; a sequence
        // cut off by the end of the field fails here.
        if (n - i <= extra)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (int k = 2; k <= extra; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace

// Only the first zero-free run after any leading zeros is decoded, so a field of 00 00 'A' 'B' 00
// 'C' yields "AB".
QString decodePmrName(const uchar* bytes, qint64 length)
{
    qint64 begin = 0;
    while (begin < length && bytes[begin] == 0)
        ++begin;
    qint64 end = begin;
    while (end < length && bytes[end] != 0)
        ++end;
    const uchar* s = bytes + begin;
    const qint64 n = end - begin;
    if (n == 0)
        return QString();
    // The fallback decodes byte by byte and is chosen only when the whole run fails strict UTF-8.
    // A name is therefore never partly UTF-8 and partly Mac OS Roman.
    if (isValidUtf8(s, n))
        return QString::fromUtf8(reinterpret_cast<const char*>(s), n);
    QString text(n, Qt::Uninitialized);
    QChar* out = text.data();
    for (qint64 i = 0; i < n; ++i)
        out[i] = s[i] < 0x80 ? QChar(s[i]) : QChar(macRoman[s[i] - 0x80]);
    return text;
}

namespace {

// Walks the records of a msmFMID.pmr in memory with the checks and warnings
// of readPmrData. `visitor.begin(n)` is told how many entries to reserve,
// `visitor.file(rec, nameStart, nameLength, projectStart, projectLength)`
// gets each FILE record (offsets in `data`; a project length of 0 when there
// is none) and says whether it made an entry, `visitor.master(rec)` gets each
// MASTER record that follows an entry made.
template <typename Visitor>
void walkPmrRecords(const QByteArray& data, const QString& path, bool* complete, Visitor& visitor)
{
    // complete is cleared first so that every early return below leaves it false; it is set true
    // only after all 2 × pairs records were read.
    if (complete)
        *complete = false;
    const qint64 size = data.size();
    if (size < minFileSize) {
        qCWarning(lcPmr) << "file too small" << size << path;
        return;
    }
    const uchar* d = reinterpret_cast<const uchar*>(data.constData());
    const quint32 magic = readU32(d);
    if (magic != pmrMagic) {
        qCWarning(lcPmr) << "not a PMR (bad magic)" << Qt::hex << Qt::showbase << magic << Qt::dec << Qt::noshowbase
                         << path;
        return;
    }
    const quint32 version = readU32(d + 4);
    if (version != pmrVersion) {
        qCWarning(lcPmr) << "unsupported PMR version" << version << path;
        return;
    }
    const quint32 pairs = readU32(d + 8);
    if (pairs == 0 || pairs > maxPairs) {
        qCWarning(lcPmr) << "implausible pair count" << pairs << path;
        return;
    }

    // The pair count is not trusted for the reservation: the file size bounds it.
    visitor.begin(qsizetype(std::min<qint64>(pairs, (size - headerSize) / minRecord)));
    const qint64 records = qint64(pairs) * 2;
    qint64 pos = headerSize;
    qsizetype made = 0;
    bool last = false;
    // Even indexes are FILE records and odd indexes MASTER records. The loop relies on that strict
    // alternation and does not detect a record's kind from its contents.
    for (qint64 i = 0; i < records; ++i) {
        if (size - pos < minRecord) {
            qCWarning(lcPmr) << "body truncated after" << made << "entries (header claims" << pairs << "pairs)" << path;
            return;
        }
        const uchar* rec = d + pos;
        if (!hasMobPrefix(rec)) {
            qCWarning(lcPmr) << "record" << i << "lacks the Avid MOB prefix; bailing on" << path;
            return;
        }
        // A MASTER record is passed on only when the FILE record just before it produced an entry.
        // The visitors depend on this to update their last entry safely, which is why last is
        // reset for the next pair.
        if (i % 2 == 1) {
            if (last)
                visitor.master(rec);
            last = false;
            pos += masterRecord;
            continue;
        }
        // A zero or oversized length here means the alternation has been lost, so the walk bails
        // out instead of guessing where the next FILE record starts.
        const quint16 nameLength = readU16(rec + 32);
        if (nameLength == 0 || nameLength > maxNameLength) {
            qCWarning(lcPmr) << "expected FILE record at index" << i << "but first u16 =" << nameLength
                             << "looks like MASTER flags; bailing on" << path;
            return;
        }
        const qint64 nameStart = pos + 34;
        const qint64 projectField = nameStart + nameLength;
        // This check covers the name and the 2-byte project length field; the project bytes are
        // checked separately below.
        if (projectField + 2 > size) {
            qCWarning(lcPmr) << "body truncated after" << made << "entries (header claims" << pairs << "pairs)" << path;
            return;
        }
        const quint16 projectLength = readU16(d + projectField);
        pos = projectField + 2;
        qint64 projectStart = pos;
        qint64 projectBytes = 0;
        // A project length of 0, above 1023, or running past the end counts as no project. In that
        // case pos stays just after the length field, and the next record is read from there.
        if (projectLength >= 1 && projectLength <= maxNameLength && pos + projectLength <= size) {
            projectBytes = projectLength;
            pos += projectLength;
        }
        // A FILE record whose name is empty after trimming yields no entry. Its MASTER record is
        // then skipped, and it is not counted in made.
        last = visitor.file(rec, nameStart, nameLength, projectStart, projectBytes);
        if (last)
            ++made;
    }
    if (complete)
        *complete = true;
}

// The bytes a name field holds: leading zero bytes skipped, cut at the next.
void nameBytes(const uchar* bytes, qint64 length, qint64& begin, qint64& end)
{
    begin = 0;
    while (begin < length && bytes[begin] == 0)
        ++begin;
    end = begin;
    while (end < length && bytes[end] != 0)
        ++end;
}

bool isAscii(const uchar* s, qint64 n)
{
    for (qint64 i = 0; i < n; ++i) {
        if (s[i] >= 0x80)
            return false;
    }
    return true;
}

// Appends the stem key of the key at [from, from + length) of `keys`.
void appendStemKey(QString& keys, qsizetype from, qsizetype length)
{
    // The search covers only the key's own span in keys, not the stems already appended after it.
    qsizetype dot = -1;
    for (qsizetype i = length - 1; i >= 0; --i) {
        if (keys.at(from + i) == u'.') {
            dot = i;
            break;
        }
    }
    // A dot at position 0 does not count as an extension, so ".mxf" keeps its whole length and
    // becomes "_mxf". For "clip.v01.mxf" the last dot is at 8, giving the stem "clip_v01".
    const qsizetype stemLength = dot > 0 ? dot : length;
    const qsizetype at = keys.size();
    // The characters are copied from out after the resize, because growing keys may move its
    // buffer and the key being read lives in that same buffer.
    keys.resize(at + stemLength);
    char16_t* out = reinterpret_cast<char16_t*>(keys.data());
    for (qsizetype i = 0; i < stemLength; ++i) {
        const char16_t c = out[from + i];
        out[at + i] = c == u'.' ? u'_' : c;
    }
}

// The name key of a file name (pmrNameKey) into `out`; plain ASCII, the
// common case, is only lower-cased, since form C leaves it as it is.
void nameKeyInto(QStringView name, QVarLengthArray<char16_t, 256>& out, QString& spare)
{
    out.clear();
    bool ascii = true;
    for (QChar c : name) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Form C normalization leaves pure ASCII unchanged, so this path produces the same key as
    // pmrNameKey with nothing on the heap for names of up to 256 units.
    if (ascii) {
        out.resize(name.size());
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t c = name.at(i).unicode();
            out[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        }
        return;
    }
    // spare receives the pmrNameKey result, and its characters are then copied into out.
    spare = pmrNameKey(name.toString());
    out.append(reinterpret_cast<const char16_t*>(spare.constData()), spare.size());
}

} // namespace

QList<PmrEntry> readPmrData(const QByteArray& data, const QString& path, bool* complete)
{
    struct Visitor
    {
        const uchar* d;
        QList<PmrEntry> entries;
        void begin(qsizetype n) { entries.reserve(n); }
        bool file(const uchar* rec, qint64 nameStart, qint64 nameLength, qint64 projectStart, qint64 projectLength)
        {
            const QString fileName = decodePmrName(d + nameStart, nameLength);
            if (fileName.isEmpty())
                return false;
            const QString projectName = projectLength > 0 ? decodePmrName(d + projectStart, projectLength) : QString();
            entries.append(PmrEntry{umidToText(rec), QString(), fileName, projectName});
            return true;
        }
        // This is only reached after file() returned true, so entries is never empty here.
        void master(const uchar* rec) { entries.last().masterMobId = umidToText(rec); }
    } visitor{reinterpret_cast<const uchar*>(data.constData()), {}};
    walkPmrRecords(data, path, complete, visitor);
    return std::move(visitor.entries);
}

PmrTable readPmrTable(const QByteArray& data, const QString& path, bool* complete)
{
    // Positions and lengths in PmrTable::keys: each entry's name key followed directly by its stem
    // key.
    struct Key
    {
        qsizetype name;
        qsizetype nameLength;
        qsizetype stem;
        qsizetype stemLength;
    };
    struct Visitor
    {
        PmrTable& table;
        const uchar* d;
        std::vector<Key> keys;
        // Only consecutive entries share a project text; a project that reappears after a
        // different one is appended again.
        QByteArrayView lastProject;
        bool haveProject = false;
        void begin(qsizetype n)
        {
            table.entries.reserve(size_t(n));
            keys.reserve(size_t(n));
        }
        bool file(const uchar* rec, qint64 nameStart, qint64 nameLength, qint64 projectStart, qint64 projectLength)
        {
            qint64 begin = 0;
            qint64 end = 0;
            nameBytes(d + nameStart, nameLength, begin, end);
            if (end == begin)
                return false;
            const uchar* name = d + nameStart + begin;
            const qint64 n = end - begin;
            Key key;
            key.name = table.keys.size();
            // This path lowers ASCII the same way nameKeyInto does, so table keys and lookup keys
            // agree. Other names go through decodePmrName and pmrNameKey.
            if (isAscii(name, n)) {
                table.keys.resize(key.name + n);
                char16_t* out = reinterpret_cast<char16_t*>(table.keys.data()) + key.name;
                for (qint64 i = 0; i < n; ++i)
                    out[i] = (name[i] >= 'A' && name[i] <= 'Z') ? char16_t(name[i] + 32) : char16_t(name[i]);
            } else {
                table.keys += pmrNameKey(decodePmrName(name, n));
            }
            key.nameLength = table.keys.size() - key.name;
            key.stem = table.keys.size();
            appendStemKey(table.keys, key.name, key.nameLength);
            key.stemLength = table.keys.size() - key.stem;
            keys.push_back(key);

            // Projects repeat from entry to entry: equal bytes, one text.
            const QByteArrayView project(reinterpret_cast<const char*>(d + projectStart), qsizetype(projectLength));
            if (!haveProject || project != lastProject) {
                table.projects.append(projectLength > 0 ? decodePmrName(d + projectStart, projectLength) : QString());
                lastProject = project;
                haveProject = true;
            }
            PmrTable::Entry entry;
            // Offsets are relative to table.data, the buffer the table keeps. entry.masterMobId
            // stays -1 unless master() is called.
            entry.fileMobId = rec - d;
            entry.project = table.projects.size() - 1;
            table.entries.push_back(entry);
            return true;
        }
        void master(const uchar* rec) { table.entries.back().masterMobId = rec - d; }
    };
    PmrTable table;
    table.data = data;
    // The visitor is given table.data's bytes rather than data's, so that the stored offsets and
    // the project views refer to the table's own buffer.
    Visitor visitor{table, reinterpret_cast<const uchar*>(table.data.constData()), {}, {}};
    walkPmrRecords(table.data, path, complete, visitor);
    // The keys text is complete, so views into it stay valid. Inserted from
    // the last entry to the first, each key keeps its earliest entry.
    const QStringView keys(table.keys);
    table.byName.reserve(qsizetype(visitor.keys.size()));
    table.byStem.reserve(qsizetype(visitor.keys.size()));
    // QHash::insert replaces an existing value. Walking backwards therefore leaves each key on its
    // lowest index: if entries 2 and 7 share a name key, byName holds 2.
    for (qsizetype i = qsizetype(visitor.keys.size()) - 1; i >= 0; --i) {
        const Key& key = visitor.keys[size_t(i)];
        table.byName.insert(keys.mid(key.name, key.nameLength), qint32(i));
        table.byStem.insert(keys.mid(key.stem, key.stemLength), qint32(i));
    }
    return table;
}

PmrTable loadPmrTable(const QString& path, bool* complete)
{
    // complete is cleared here because a failed read returns before walkPmrRecords can clear it.
    if (complete)
        *complete = false;
    QByteArray data;
    if (!readWholeFile(path, data, lcPmr))
        return {};
    return readPmrTable(data, path, complete);
}

const PmrTable::Entry* findPmrEntry(const PmrTable& table, QStringView fileName)
{
    if (table.entries.empty())
        return nullptr;
    // The lookup key is built the same way readPmrTable built its keys, so equal names give equal
    // views.
    QVarLengthArray<char16_t, 256> key;
    QString spare;
    nameKeyInto(fileName, key, spare);
    const QStringView keyView(key.constData(), key.size());
    const auto byName = table.byName.constFind(keyView);
    if (byName != table.byName.constEnd())
        return &table.entries[size_t(*byName)];
    qsizetype dot = -1;
    for (qsizetype i = key.size() - 1; i >= 0; --i) {
        if (key[i] == u'.') {
            dot = i;
            break;
        }
    }
    // The stem is derived just as in appendStemKey, but here in place: only the first stemLength
    // characters are changed, and the extension is cut off by the view's length.
    const qsizetype stemLength = dot > 0 ? dot : key.size();
    for (qsizetype i = 0; i < stemLength; ++i) {
        if (key[i] == u'.')
            key[i] = u'_';
    }
    // The stem map is tried only when the full name key has no entry. For example, "Clip.V01.mov"
    // can still reach the entry for "clip.v01.mxf" through "clip_v01".
    const auto byStem = table.byStem.constFind(QStringView(key.constData(), stemLength));
    return byStem != table.byStem.constEnd() ? &table.entries[size_t(*byStem)] : nullptr;
}

QList<PmrEntry> readPmrFile(const QString& path, bool* complete)
{
    if (complete)
        *complete = false;
    QByteArray data;
    if (!readWholeFile(path, data, lcPmr))
        return {};
    return readPmrData(data, path, complete);
}

QList<PmrEntry> readPmrFile(QIODevice& device, const QString& path, bool* complete)
{
    if (complete)
        *complete = false;
    QByteArray data;
    if (!readWholeDevice(device, data, path, lcPmr))
        return {};
    return readPmrData(data, path, complete);
}

QString pmrNameKey(const QString& fileName)
{
    // Form C normalization comes before lower-casing, so composed and decomposed spellings of the
    // same name give the same key.
    return fileName.normalized(QString::NormalizationForm_C).toLower();
}

QString pmrStemKey(const QString& nameKey)
{
    const qsizetype dot = nameKey.lastIndexOf(QLatin1Char('.'));
    QString stem = dot > 0 ? nameKey.left(dot) : nameKey;
    // Only dots before the last one remain at this point. They become underscores, so "a.b.mxf"
    // and "a_b.mxf" share the stem key "a_b".
    stem.replace(QLatin1Char('.'), QLatin1Char('_'));
    return stem;
}

PmrIndex indexPmrEntries(const QList<PmrEntry>& entries)
{
    PmrIndex index;
    index.byName.reserve(entries.size());
    index.byStem.reserve(entries.size());
    // Unlike PmrTable, every entry is kept: entries with the same key stay together in one list,
    // in file order.
    for (const PmrEntry& entry : entries) {
        const QString key = pmrNameKey(entry.fileName);
        index.byName[key].append(entry);
        index.byStem[pmrStemKey(key)].append(entry);
    }
    return index;
}

PmrIndex loadPmrIndex(const QString& path, bool* complete)
{
    return indexPmrEntries(readPmrFile(path, complete));
}
