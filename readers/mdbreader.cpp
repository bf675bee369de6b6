/*
 * Finds the mobs of an Avid msmMMOB.mdb by scanning its raw bytes for 32-byte mob ids instead of
 * parsing a fixed layout. readRawMobs walks the buffer once, numbering each distinct id in order
 * of first occurrence. When an id is directly preceded by a record header, the NUL-terminated
 * property strings since the previous record become that mob's bin, source path, container and
 * import flag. Mobs are kept as offsets into the buffer (MdbRawMob) and are decoded to QStrings
 * only by mobTexts, so MdbTable keeps the bytes next to them. readMdbData and the readMdbFile
 * overloads decode every mob at once, while findMdbMob looks one up by its id bytes.
 */
#include "readers/mdbreader.h"

#include "core/logcategories.h"
#include "readers/umid.h"
#include "readers/wholedevice.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <type_traits>

// The container names a property string may equal; containerToken holds the same seven names as
// bytes, so the two lists must change together.
const QSet<QString> mdbContainerTokens = {
    QStringLiteral("QTFF"), QStringLiteral("MXF"), QStringLiteral("MOV"),  QStringLiteral("AVI"),
    QStringLiteral("MP4"),  QStringLiteral("WAV"), QStringLiteral("AIFF"),
};
// Property keys whose value is the nearest usable string among the one or two tokens before the
// key (see tokenValue).
const QByteArray mdbImportSettingKey = QByteArrayLiteral("_IMPORTSETTING");
const QByteArray mdbOrgBinKey = QByteArrayLiteral("_ORG_BIN");
const QByteArray mdbSrcFileKey = QByteArrayLiteral("_SRCFILE");
// Occurrences of this id are counted as placeholders: they get no id number and never become a
// mob, even when a record header precedes them.
const QByteArray mdbPlaceholderUmid =
    QByteArray::fromHex("060a2b340101010001010f0013000000bacc8a260647d528e5cd3f5b5f40443f");

namespace {

constexpr qint64 umidSize = umidByteCount;
// Files shorter than this are rejected before any scan and are not recognised.
constexpr qint64 minFileSize = 64;
// When a file has no mob id at all, only its first 4096 bytes are searched for dictionary keys to
// decide whether it is an MDB.
constexpr qint64 dictionaryWindow = 4096;
// At most this many 8-byte pairs are counted back from an id, which caps the header search at 2048
// bytes before it.
constexpr int maxPairs = 256;

// Mob ids are compared as raw bytes so that only distinct ids get a text.
struct UmidKey
{
    // The 32 id bytes as four words, filled with memcpy so the source needs no alignment.
    quint64 words[4];

    static UmidKey from(const uchar* p)
    {
        UmidKey key;
        std::memcpy(key.words, p, sizeof key.words);
        return key;
    }
    bool operator==(const UmidKey& other) const { return std::memcmp(words, other.words, sizeof words) == 0; }
};

// Hashes the raw bytes, so two occurrences with the same 32 bytes share one entry in idByKey.
size_t qHash(const UmidKey& key, size_t seed = 0)
{
    return qHashBits(key.words, sizeof key.words, seed);
}

// One record's span in the file, from the end of the previous record (or offset 0) to the end of
// its id, with the index in result of the mob it filled; pass 4 uses it to find the record that
// contains a header-less id.
struct Range
{
    qint64 start = 0;
    qint64 end = 0;
    qsizetype mob = -1;
};

// Printable ASCII and every byte at or above 0x80 count as token bytes, so UTF-8 text stays in one
// token; control bytes and DEL end a token.
inline bool isTokenByte(uchar c)
{
    return c >= 0x20 && c != 0x7F;
}

// One (value, 0) pair of a record header: any, any, 01, 00, then four zero bytes.
inline bool isPair(const uchar* p)
{
    // The caller must make sure 8 bytes are readable at p; the first two bytes are not checked.
    return p[2] == 0x01 && p[3] == 0x00 && p[4] == 0 && p[5] == 0 && p[6] == 0 && p[7] == 0;
}

// A property string as a view into the buffer being read.
struct TokenView
{
    // Where the token starts in the buffer; `bytes` views the buffer without a copy.
    qint64 offset;
    QByteArrayView bytes;
};

// Collects each maximal run of token bytes in [from, to) that is directly followed by a NUL; a run
// cut off at `to` or ended by some other control byte is dropped. Tokens point into `data` and
// must not outlive it. Example: bytes M X F 00 01 a b 00 give "MXF" at offset 0 and "ab" at offset
// 5.
template <typename Token>
void splitTokensInto(const uchar* data, qint64 from, qint64 to, QList<Token>& out)
{
    qint64 i = from;
    while (i < to) {
        if (!isTokenByte(data[i])) {
            ++i;
            continue;
        }
        const qint64 start = i;
        while (i < to && isTokenByte(data[i]))
            ++i;
        if (i < to && data[i] == 0) {
            const char* bytes = reinterpret_cast<const char*>(data + start);
            if constexpr (std::is_same_v<Token, TokenView>)
                out.append(TokenView{start, QByteArrayView(bytes, i - start)});
            else
                out.append(MdbToken{start, QByteArray::fromRawData(bytes, qsizetype(i - start))});
        }
        // Steps past the NUL or control byte that ended the run, so the next token starts after
        // it.
        ++i;
    }
}

// A key's value is the first of the one or two tokens before it that decodes to non-empty text
// without replacement characters; a key at index 0 or 1 has fewer candidates. Example: tokens
// ["C:\\a.mxf", "_SRCFILE"] with keyIndex 1 give "C:\\a.mxf".
template <typename Token>
QString tokenValue(const QList<Token>& tokens, int keyIndex)
{
    for (int j = keyIndex - 1; j >= keyIndex - 2; --j) {
        if (j < 0 || j >= tokens.size())
            continue;
        const QString value = QString::fromUtf8(tokens.at(j).bytes);
        if (!value.isEmpty() && !value.contains(QChar(0xFFFD)))
            return value;
    }
    return QString();
}

// The same set as mdbContainerTokens, compared as bytes so that the walk over
// every property string allocates nothing; a hit shares one static text.
const QString* containerToken(QByteArrayView token)
{
    static const QString texts[] = {
        QStringLiteral("QTFF"), QStringLiteral("MXF"), QStringLiteral("MOV"),  QStringLiteral("AVI"),
        QStringLiteral("MP4"),  QStringLiteral("WAV"), QStringLiteral("AIFF"),
    };
    static constexpr const char* tokens[] = {"QTFF", "MXF", "MOV", "AVI", "MP4", "WAV", "AIFF"};
    // Every name in the set has three or four bytes, so other lengths skip the seven compares.
    if (token.size() < 3 || token.size() > 4)
        return nullptr;
    for (int i = 0; i < 7; ++i) {
        if (token == QByteArrayView(tokens[i]))
            return &texts[i];
    }
    return nullptr;
}

// Cuts after whichever of backslash or slash comes last, so mixed paths work; a path without a
// separator is returned whole. Example: "D:\\Media/clip.mxf" has its cut at 8 and gives
// "clip.mxf".
QString afterLastSeparator(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

// Position of the next mob id (06 0A 2B 34) at or after p that still has its
// 32 bytes inside the data, or -1.
qint64 nextUmidOffset(const uchar* d, qint64 p, qint64 last)
{
    // `last` is the final start that leaves 32 bytes, so a hit at or before it can read the three
    // following prefix bytes and the whole id; memchr jumps to each candidate first byte.
    while (p <= last) {
        const void* hit = std::memchr(d + p, 0x06, size_t(last - p + 1));
        if (!hit)
            return -1;
        p = static_cast<const uchar*>(hit) - d;
        if (d[p + 1] == 0x0A && d[p + 2] == 0x2B && d[p + 3] == 0x34)
            return p;
        // A 06 that does not start the prefix is passed by one byte only, so a prefix that begins
        // inside a rejected candidate is still found.
        ++p;
    }
    return -1;
}

// Whether a text's bytes decode as UTF-8 to a non-empty text without a
// replacement character; plain ASCII, the common case, is not decoded.
bool isUsableText(const uchar* bytes, qint64 length)
{
    if (length <= 0)
        return false;
    bool ascii = true;
    for (qint64 i = 0; i < length && ascii; ++i)
        ascii = bytes[i] < 0x80;
    if (ascii)
        return true;
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(length));
    return !value.isEmpty() && !value.contains(QChar(0xFFFD));
}

// tokenValue as a place in the data.
MdbText tokenValueText(const uchar* data, const QList<TokenView>& tokens, int keyIndex)
{
    for (int j = keyIndex - 1; j >= keyIndex - 2; --j) {
        if (j < 0 || j >= tokens.size())
            continue;
        const TokenView& token = tokens.at(j);
        if (isUsableText(data + token.offset, token.bytes.size()))
            return MdbText{token.offset, token.bytes.size()};
    }
    // An empty MdbText means neither candidate was usable; callers test it with isEmptyText.
    return MdbText();
}

bool isEmptyText(const MdbText& text)
{
    return text.length == 0;
}

// The source file is empty when its path is, or ends in a separator.
bool isEmptySourceFile(const uchar* data, const MdbText& path)
{
    if (path.length == 0)
        return true;
    // The length is positive here, so this is the path's final byte inside the buffer.
    const uchar last = data[path.start + path.length - 1];
    return last == '\\' || last == '/';
}

// Reads the property strings between two record headers into one mob. `tokens` is scratch owned by
// the caller: it is cleared and refilled here so readRawMobs can reuse its storage for every
// record.
MdbRawMob parseRawProperties(const uchar* data, qint64 from, qint64 to, QList<TokenView>& tokens)
{
    MdbRawMob mob;
    tokens.clear();
    if (from >= to)
        return mob;
    splitTokensInto(data, from, to, tokens);
    // Walks the tokens from last to first, so for each key the occurrence nearest the header wins
    // and the container is the last container name in the region; an _IMPORTSETTING anywhere sets
    // `imported`.
    for (int k = int(tokens.size()) - 1; k >= 0; --k) {
        const QByteArrayView token = tokens.at(k).bytes;
        if (token == mdbImportSettingKey) {
            mob.imported = true;
        } else if (token == mdbOrgBinKey && isEmptyText(mob.bin)) {
            mob.bin = tokenValueText(data, tokens, k);
        } else if (token == mdbSrcFileKey && isEmptyText(mob.sourcePath)) {
            mob.sourcePath = tokenValueText(data, tokens, k);
            // sourceFileOf starts as the same place as sourcePath; readRawMobs may later point it
            // at another record's path.
            mob.sourceFileOf = mob.sourcePath;
        } else if (!mob.container) {
            mob.container = containerToken(token);
        }
    }
    return mob;
}

QString textAt(const uchar* data, const MdbText& text)
{
    if (text.length == 0)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(data + text.start), qsizetype(text.length));
}

// The record's texts, without its id.
MdbMob mobTexts(const uchar* data, const MdbRawMob& raw)
{
    // mob id, rawMobId and mobId are left empty; callers that need them add them from `raw.id`.
    MdbMob mob;
    mob.name = textAt(data, raw.name);
    mob.bin = textAt(data, raw.bin);
    mob.sourcePath = textAt(data, raw.sourcePath);
    // When both places are the same, the path decoded above is reused instead of being decoded
    // again.
    if (raw.sourceFileOf.start == raw.sourcePath.start && raw.sourceFileOf.length == raw.sourcePath.length)
        mob.sourceFile = afterLastSeparator(mob.sourcePath);
    else
        mob.sourceFile = afterLastSeparator(textAt(data, raw.sourceFileOf));
    if (raw.container)
        mob.container = *raw.container;
    mob.imported = raw.imported;
    return mob;
}

// Every mob of the file as places in it, in the order readMdbData gives
// them, with its checks and log lines.
std::vector<MdbRawMob> readRawMobs(const QByteArray& data, const QString& path, bool* recognised)
{
    // Returns the mobs of header records in the order of their first header, then every other
    // distinct id in order of first occurrence. `recognised` is cleared first and set once the
    // file passes the size check and has an id or a dictionary key near its start.
    if (recognised)
        *recognised = false;
    std::vector<MdbRawMob> result;
    const qint64 size = data.size();
    if (size < minFileSize) {
        qCWarning(lcMdb) << "file too small" << size << path;
        return result;
    }
    const uchar* d = reinterpret_cast<const uchar*>(data.constData());

    // All passes but the last run at each UMID as the scan finds it, while
    // its bytes and the record before it are in the cache: the distinct mob
    // ids in order of first occurrence (pass 1), the record header directly
    // before the UMID (pass 2) and, for a header, the record with the
    // properties since the previous one (pass 3). Each needs only what lies
    // before the UMID, so the order of the passes is kept.
    const UmidKey placeholder = UmidKey::from(reinterpret_cast<const uchar*>(mdbPlaceholderUmid.constData()));
    // offsets and idOfOffset run in parallel over every id occurrence, with id -1 for
    // placeholders; idFirstOffset and mobOfId are indexed by id number and give its first offset
    // and its index in result, or -1.
    QList<qint64> offsets;
    QList<int> idOfOffset;
    QHash<UmidKey, int> idByKey;
    QList<qint64> idFirstOffset;
    QList<qsizetype> mobOfId;
    QList<Range> ranges;
    QList<TokenView> scratch;
    // Start of the property region of the next header record: the end of the previous record's id.
    qint64 regionStart = 0;
    qsizetype headers = 0;
    int placeholders = 0;

    // A header for an id that already has a mob only fills that mob's empty fields, so earlier
    // records win and `imported` accumulates; a new id appends a mob. Each call closes one Range
    // and starts the next region after this id.
    auto addRecord = [&](qint64 nameStart, qint64 nameLength, qint64 umidOffset, int id) {
        ++headers;
        MdbRawMob props = parseRawProperties(d, regionStart, nameStart, scratch);
        // A name that is not usable text is stored as empty, so a later header can supply it.
        const MdbText name = isUsableText(d + nameStart, nameLength) ? MdbText{nameStart, nameLength} : MdbText();
        qsizetype index = mobOfId[id];
        if (index >= 0) {
            MdbRawMob& mob = result[size_t(index)];
            if (isEmptyText(mob.name))
                mob.name = name;
            if (isEmptyText(mob.bin))
                mob.bin = props.bin;
            if (isEmptyText(mob.sourcePath))
                mob.sourcePath = props.sourcePath;
            // The file-name source is replaced when the current one is empty or ends in a
            // separator, so a later record can give the file name while sourcePath stays.
            if (isEmptySourceFile(d, mob.sourceFileOf))
                mob.sourceFileOf = props.sourceFileOf;
            if (!mob.container)
                mob.container = props.container;
            mob.imported = mob.imported || props.imported;
        } else {
            // The mob's id is the id's first occurrence, which may lie before this header.
            props.id = idFirstOffset[id];
            props.name = name;
            index = qsizetype(result.size());
            result.push_back(props);
            mobOfId[id] = index;
        }
        ranges.append(Range{regionStart, umidOffset + umidSize, index});
        regionStart = umidOffset + umidSize;
    };

    // Not negative, because the file has at least 64 bytes.
    const qint64 last = size - umidSize;
    qint64 p = 0;
    while ((p = nextUmidOffset(d, p, last)) >= 0) {
        const qint64 w = p;
        // The next search starts after this id, so id occurrences never overlap.
        p += umidSize;

        int id = -1;
        const UmidKey key = UmidKey::from(d + w);
        if (key == placeholder) {
            ++placeholders;
        } else {
            auto it = idByKey.constFind(key);
            if (it == idByKey.constEnd()) {
                it = idByKey.insert(key, int(idFirstOffset.size()));
                idFirstOffset.append(w);
                mobOfId.append(-1);
            }
            id = it.value();
        }
        offsets.append(w);
        idOfOffset.append(id);

        // Counts the consecutive 8-byte pairs directly before the id, stopping at maxPairs or at
        // the file start.
        int run = 0;
        while (run < maxPairs && w - 8 * (run + 1) >= 0 && isPair(d + w - 8 * (run + 1)))
            ++run;
        // Tries the longest run first; a header is i pairs preceded by a 16-bit little-endian
        // count equal to i, one more pair and the name's NUL. Example with i = 3: pairs = w-24,
        // the count bytes at w-26 and w-25 must read 3, the extra pair starts at w-34, the NUL is
        // at w-35 and the name ends at w-36.
        for (int i = run; i >= 1; --i) {
            const qint64 pairs = w - 8 * qint64(i);
            const qint64 zero = pairs - 11;
            // The name needs at least one byte before its NUL.
            if (zero < 1)
                continue;
            if ((d[pairs - 2] | (d[pairs - 1] << 8)) != i)
                continue;
            if (!isPair(d + pairs - 10) || d[zero] != 0 || !isTokenByte(d[zero - 1]))
                continue;
            // A header before a placeholder gives no record, but the break still ends the search.
            if (id >= 0) {
                qint64 start = zero - 1;
                // The name runs back to the first non-token byte or to the file start.
                while (start > 0 && isTokenByte(d[start - 1]))
                    --start;
                addRecord(start, zero - start, w, id);
            }
            break;
        }
    }

    // Placeholders count as ids here; only a file without any id occurrence must show a dictionary
    // key near its start.
    if (offsets.isEmpty()) {
        const QByteArray head = QByteArray::fromRawData(data.constData(), qsizetype(std::min(size, dictionaryWindow)));
        if (!head.contains("_USER") && !head.contains("_VERSION")) {
            qCWarning(lcMdb) << "not a recognisable Avid MDB (no property dictionary, no MOB IDs)" << path;
            return result;
        }
    }
    if (recognised)
        *recognised = true;

    // Pass 4: ids without a header take the record they lie in.
    QList<qsizetype> hostOfId(idFirstOffset.size(), -1);
    for (qsizetype j = 0; j < offsets.size(); ++j) {
        const int id = idOfOffset[j];
        // Skips placeholders, ids that have their own header mob and ids already given a host.
        if (id < 0 || mobOfId[id] >= 0 || hostOfId[id] >= 0)
            continue;
        const qint64 offset = offsets[j];
        // Ranges are appended in scan order with rising starts, so upper_bound finds the last
        // range starting at or before the offset; that record hosts the id only if the offset lies
        // before the range's end.
        auto after = std::upper_bound(ranges.cbegin(), ranges.cend(), offset,
                                      [](qint64 value, const Range& range) { return value < range.start; });
        if (after == ranges.cbegin())
            continue;
        const Range& range = *(after - 1);
        if (range.end > offset)
            hostOfId[id] = range.mob;
    }
    result.reserve(size_t(idFirstOffset.size()));
    // Header-less ids come after all header mobs, in order of first occurrence, each with a copy
    // of its host's texts and its own id, or with no texts when no record contains it.
    for (int id = 0; id < idFirstOffset.size(); ++id) {
        if (mobOfId[id] >= 0)
            continue;
        MdbRawMob mob;
        if (hostOfId[id] >= 0)
            mob = result[size_t(hostOfId[id])];
        mob.id = idFirstOffset[id];
        result.push_back(mob);
    }

    qCDebug(lcMdb) << "MDB:" << path << "size:" << size << "mobs:" << idFirstOffset.size()
                   << "records with a header:" << headers << "placeholder MOBs skipped:" << placeholders;
    return result;
}

} // namespace

// Every non-overlapping id occurrence in the data, placeholders included, in file order.
QList<qint64> scanUmidOffsets(const QByteArray& data)
{
    QList<qint64> offsets;
    const qint64 size = data.size();
    // Data shorter than one id has no occurrence.
    if (size < umidSize)
        return offsets;
    const uchar* d = reinterpret_cast<const uchar*>(data.constData());
    const qint64 last = size - umidSize;
    for (qint64 p = nextUmidOffset(d, 0, last); p >= 0; p = nextUmidOffset(d, p + umidSize, last))
        offsets.append(p);
    return offsets;
}

// The tokens refer into `data` and are valid only while it is.
QList<MdbToken> splitMdbTokens(const uchar* data, qint64 from, qint64 to)
{
    QList<MdbToken> tokens;
    if (from < to)
        splitTokensInto(data, from, to, tokens);
    return tokens;
}

QString mdbTokenValue(const QList<MdbToken>& tokens, int keyIndex)
{
    return tokenValue(tokens, keyIndex);
}

// Decodes one property region the same way readRawMobs reads each record's region.
MdbMob parseMdbProperties(const uchar* data, qint64 from, qint64 to)
{
    QList<TokenView> tokens;
    return mobTexts(data, parseRawProperties(data, from, to, tokens));
}

// The mobs of readRawMobs in the same order, with their texts decoded and their 32 id bytes copied
// and turned into text.
QList<MdbMob> readMdbData(const QByteArray& data, const QString& path, bool* recognised)
{
    const std::vector<MdbRawMob> raw = readRawMobs(data, path, recognised);
    const uchar* d = reinterpret_cast<const uchar*>(data.constData());
    QList<MdbMob> result;
    result.reserve(qsizetype(raw.size()));
    for (const MdbRawMob& mob : raw) {
        MdbMob& made = result.emplaceBack(mobTexts(d, mob));
        made.rawMobId = QByteArray(reinterpret_cast<const char*>(d + mob.id), umidSize);
        made.mobId = umidToText(d + mob.id);
    }
    return result;
}

// The mob offsets and byId's keys are taken from table.data's bytes, so the keys view that buffer
// and need it unchanged.
MdbTable readMdbTable(const QByteArray& data, const QString& path, bool* recognised)
{
    MdbTable table;
    table.data = data;
    table.mobs = readRawMobs(table.data, path, recognised);
    const char* d = table.data.constData();
    table.byId.reserve(qsizetype(table.mobs.size()));
    for (qsizetype i = 0; i < qsizetype(table.mobs.size()); ++i)
        table.byId.insert(QByteArrayView(d + table.mobs[size_t(i)].id, umidSize), qint32(i));
    return table;
}

MdbTable loadMdbTable(const QString& path, bool* recognised)
{
    // Cleared before the read, so a failed read leaves it false.
    if (recognised)
        *recognised = false;
    QByteArray data;
    if (!readWholeFile(path, data, lcMdb))
        return {};
    return readMdbTable(data, path, recognised);
}

// `id` must point to 32 readable bytes.
const MdbRawMob* findMdbMob(const MdbTable& table, const uchar* id)
{
    const auto found = table.byId.constFind(QByteArrayView(reinterpret_cast<const char*>(id), umidSize));
    return found == table.byId.constEnd() ? nullptr : &table.mobs[size_t(*found)];
}

MdbMob mdbMobTextsAt(const MdbTable& table, const MdbRawMob& raw)
{
    return mobTexts(reinterpret_cast<const uchar*>(table.data.constData()), raw);
}

// One mob built as readMdbData builds each of its entries.
MdbMob mdbMobAt(const MdbTable& table, const MdbRawMob& raw)
{
    const uchar* d = reinterpret_cast<const uchar*>(table.data.constData());
    MdbMob mob = mobTexts(d, raw);
    mob.rawMobId = QByteArray(reinterpret_cast<const char*>(d + raw.id), umidSize);
    mob.mobId = umidToText(d + raw.id);
    return mob;
}

QList<MdbMob> readMdbFile(const QString& path, bool* recognised)
{
    // Cleared before the read, so a failed read leaves it false.
    if (recognised)
        *recognised = false;
    QByteArray data;
    if (!readWholeFile(path, data, lcMdb))
        return {};
    return readMdbData(data, path, recognised);
}

QList<MdbMob> readMdbFile(QIODevice& device, const QString& path, bool* recognised)
{
    if (recognised)
        *recognised = false;
    QByteArray data;
    if (!readWholeDevice(device, data, path, lcMdb))
        return {};
    return readMdbData(data, path, recognised);
}

// Mobs with an empty mobId are left out; for duplicate ids the last mob inserted stays.
QHash<QString, MdbMob> indexMdbMobs(const QList<MdbMob>& mobs)
{
    QHash<QString, MdbMob> index;
    index.reserve(mobs.size());
    for (const MdbMob& mob : mobs) {
        if (!mob.mobId.isEmpty())
            index.insert(mob.mobId, mob);
    }
    return index;
}

QHash<QString, MdbMob> loadMdbIndex(const QString& path, bool* recognised)
{
    return indexMdbMobs(readMdbFile(path, recognised));
}
