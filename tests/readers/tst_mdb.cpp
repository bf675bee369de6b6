/*
 * Tests the MDB folder-database reader on files that MdbWriter builds and on random files. The
 * tests rely on this layout: property strings, then a record header, then a 32-byte mob id. The
 * header is a name, a zero byte, one pair, a two-byte little-endian count and that many pairs, and
 * the properties before a header belong to the record of its id. passByPass reads the same rules
 * in four plain passes. It is the reference that the random rounds hold readMdbData and the
 * readMdbTable, mdbMobAt and findMdbMob table against. The other rows check recognition,
 * placeholders, ids inside records, repeated records, tokens, property values and disk reads.
 */
#include "readers/mdbreader.h"
#include "readers/umid.h"
#include "tests/support/failingfile.h"
#include "tests/support/fixturemobid.h"
#include "tests/support/mdbwriter.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestMdb : public QObject
{
    Q_OBJECT

private slots:
    void recognition_data();
    void recognition();
    void readsRecordWithProperties();
    void recordHeaderPairs_data();
    void recordHeaderPairs();
    void placeholderIsSkippedAndCounted();
    void idInsideRecordInheritsHost();
    void repeatedRecordFillsGaps();
    void sourceFileFillsFromALaterRecord();
    void idReferencedBeforeItsRecord();
    void headerInsidePreviousId();
    void matchesPassByPassReading();
    void invalidNameIsDropped();
    void scansOffsetsWithoutOverlap();
    void splitsTokens_data();
    void splitsTokens();
    void propertyValues_data();
    void propertyValues();
    void readsFromDisk();
    void readErrorIsNotAShorterFile();
};

namespace {

QByteArray id(quint32 n)
{
    return fixtureMobId(n);
}

QString text(quint32 n)
{
    return umidToText(fixtureMobId(n));
}

// A folder database of the dictionary and then `mobs`, in this order.
QByteArray databaseOf(const QList<MdbWriter::Mob>& mobs)
{
    MdbWriter writer;
    writer.dictionary();
    for (const MdbWriter::Mob& mob : mobs)
        writer.mob(mob);
    return writer.data();
}

const MdbMob* findMob(const QList<MdbMob>& mobs, const QString& mobId)
{
    for (const MdbMob& mob : mobs) {
        if (mob.mobId == mobId)
            return &mob;
    }
    return nullptr;
}

QList<QByteArray> tokenBytes(const QByteArray& region)
{
    QList<QByteArray> out;
    const auto* d = reinterpret_cast<const uchar*>(region.constData());
    // Copies each token that splitMdbTokens finds in the whole region into a plain byte array for
    // comparison.
    for (const MdbToken& token : splitMdbTokens(d, 0, region.size()))
        out.append(QByteArray(token.bytes.constData(), token.bytes.size()));
    return out;
}

// The four passes one after the other over the whole file, as plainly as
// possible, to hold the single forward pass of the reader against.
QList<MdbMob> passByPass(const QByteArray& data, int* fromHeaders)
{
    const auto* d = reinterpret_cast<const uchar*>(data.constData());
    const qint64 size = data.size();
    const QList<qint64> offsets = scanUmidOffsets(data);
    // A pair is 8 bytes whose first two bytes are free and whose last six are 01 00 00 00 00 00,
    // and it must lie wholly inside the data.
    auto isPairAt = [&](qint64 at) {
        return at >= 0 && at + 8 <= size && d[at + 2] == 1 && d[at + 3] == 0 && d[at + 4] == 0 && d[at + 5] == 0
            && d[at + 6] == 0 && d[at + 7] == 0;
    };
    // Name bytes are 0x20 and above, except 0x7F, so bytes above 0x7F count.
    auto isNameByte = [](uchar c) { return c >= 0x20 && c != 0x7F; };

    QStringList ids;
    QHash<QString, QList<qint64>> offsetsOf;
    QHash<QString, QByteArray> firstRaw;
    // First pass: for each distinct id text, record the order of first sight, every offset and the
    // raw bytes of its first occurrence; placeholder ids take no part.
    for (qint64 o : offsets) {
        const QByteArray raw = data.mid(o, 32);
        if (raw == mdbPlaceholderUmid)
            continue;
        const QString t = umidToText(raw);
        if (!offsetsOf.contains(t)) {
            ids.append(t);
            firstRaw.insert(t, raw);
        }
        offsetsOf[t].append(o);
    }

    struct Header
    {
        qint64 nameStart;
        qint64 nameLength;
        qint64 w;
        QString id;
    };
    QList<Header> headers;
    // Second pass: count the pairs just before each id, at most 256, then try the longest count
    // first, down to 1; the first count that fits ends the search.
    for (qint64 w : offsets) {
        int count = 0;
        while (count < 256 && isPairAt(w - 8 * (count + 1)))
            ++count;
        for (int i = count; i >= 1; --i) {
            // For "Named", 00, a pair, the count 01 00, a pair and an id at w, with i = 1: the
            // count sits at w - 10, the zero at w - 19 and the first pair at w - 18.
            const qint64 countAt = w - 8 * i - 2;
            const qint64 zeroAt = w - 8 * i - 11;
            // The count field must equal i, a pair must come before the count, and a zero byte
            // must come before that pair.
            if (zeroAt < 0 || (d[countAt] | (d[countAt + 1] << 8)) != i || !isPairAt(w - 8 * i - 10) || d[zeroAt] != 0)
                continue;
            qint64 start = zeroAt;
            while (start > 0 && isNameByte(d[start - 1]))
                --start;
            // A header needs at least one name byte before the zero.
            if (start == zeroAt)
                continue;
            // A placeholder's header is still found and ends the search, but no record is made of
            // it, so it is no record boundary.
            if (data.mid(w, 32) != mdbPlaceholderUmid)
                headers.append(Header{start, zeroAt - start, w, umidToText(data.mid(w, 32))});
            break;
        }
    }

    struct Span
    {
        qint64 start;
        qint64 end;
        int mob;
    };
    QList<MdbMob> result;
    QHash<QString, int> indexOf;
    QList<Span> spans;
    // Third pass: each header's properties come from the bytes after the previous header's id, or
    // from the start of the file, up to the name.
    for (int k = 0; k < headers.size(); ++k) {
        const Header& h = headers[k];
        // When this header lies inside the previous id, from is past nameStart and the region is
        // empty.
        const qint64 from = k == 0 ? 0 : headers[k - 1].w + 32;
        const MdbMob props = parseMdbProperties(d, from, h.nameStart);
        QString name = QString::fromUtf8(data.mid(h.nameStart, h.nameLength));
        // A name that is not valid UTF-8 decodes with U+FFFD and is dropped.
        if (name.contains(QChar(0xFFFD)))
            name.clear();
        // A repeated id keeps the values it already has and takes only those still empty; imported
        // becomes true if any of its records sets it.
        if (indexOf.contains(h.id)) {
            MdbMob& mob = result[indexOf.value(h.id)];
            if (mob.name.isEmpty())
                mob.name = name;
            if (mob.bin.isEmpty())
                mob.bin = props.bin;
            if (mob.sourcePath.isEmpty())
                mob.sourcePath = props.sourcePath;
            if (mob.sourceFile.isEmpty())
                mob.sourceFile = props.sourceFile;
            if (mob.container.isEmpty())
                mob.container = props.container;
            mob.imported = mob.imported || props.imported;
        } else {
            MdbMob mob = props;
            mob.rawMobId = firstRaw.value(h.id);
            mob.mobId = h.id;
            mob.name = name;
            indexOf.insert(h.id, int(result.size()));
            result.append(mob);
        }
        // Each record covers its property region and its id, and the fourth pass uses these spans
        // to place ids.
        spans.append(Span{from, h.w + 32, indexOf.value(h.id)});
    }
    *fromHeaders = int(result.size());

    // Fourth pass: an id with no header copies the record whose span starts nearest before one of
    // its offsets and still covers that offset. Offsets are tried in file order, and with no such
    // record the id stays an empty mob.
    for (const QString& t : ids) {
        if (indexOf.contains(t))
            continue;
        MdbMob mob;
        for (qint64 o : offsetsOf.value(t)) {
            const Span* best = nullptr;
            for (const Span& span : spans) {
                if (span.start <= o && (!best || span.start > best->start))
                    best = &span;
            }
            if (best && best->end > o) {
                // The copy brings the host's name as well as its properties; the id and raw bytes
                // are replaced afterwards.
                mob = result.at(best->mob);
                break;
            }
        }
        mob.rawMobId = firstRaw.value(t);
        mob.mobId = t;
        result.append(mob);
    }
    return result;
}

// A mob id whose last 21 bytes are a complete record header: name "AB", 00,
// one pair, the count 1 and one pair.
QByteArray idEndingInHeader(quint8 serial)
{
    QByteArray id = QByteArray::fromHex("060a2b3401010101");
    id += char(serial);
    id += QByteArray::fromHex("0101");
    id += "AB";
    id += '\0';
    id += MdbWriter::pair(0x11);
    id += QByteArray::fromHex("0100");
    id += MdbWriter::pair(0x12);
    Q_ASSERT(id.size() == 32);
    return id;
}

QByteArray randomFragment(QRandomGenerator& random)
{
    static const QList<QByteArray> tokens = {
        "_ORG_BIN",     "_SRCFILE", "_IMPORTSETTING", "MXF",   "MOV",         "QTFF",     "Bin A", "Bin B",
        "C:\\m\\a.mov", "/v/b.wav", "dir/",           "\xC3(", "Caf\xC3\xA9", "_VERSION", "_USER", "\xEF\xBF\xBD",
    };
    static const char bytePool[] = {0x00, 0x01, 0x06, 0x0A, 0x2B, 0x34, 0x20, 0x41, 0x7F, char(0xFF)};
    auto byteFrom = [&]() { return bytePool[random.bounded(int(sizeof bytePool))]; };
    // One time in eight a placeholder, one time in eight an id with a header in its bytes, and
    // otherwise one of six fixture ids, so ids often repeat.
    auto someId = [&]() -> QByteArray {
        switch (random.bounded(8)) {
        case 0:
            return mdbPlaceholderUmid;
        case 1:
            return idEndingInHeader(quint8(random.bounded(3)));
        default:
            return fixtureMobId(quint32(random.bounded(6)));
        }
    };

    QByteArray out;
    // There are seven kinds, and cases 1 and 2 both write a header, so a header comes up two times
    // in seven.
    switch (random.bounded(7)) {
    case 0: { // a property string, mostly ended by 00
        out = tokens.at(random.bounded(int(tokens.size())));
        const int end = random.bounded(6);
        out += end == 0 ? '\x01' : end == 1 ? '\x7F' : '\0';
        break;
    }
    case 1:
    case 2: { // a record header, sometimes with a wrong count or missing pairs, then an id
        const QByteArray names[] = {"Clip", "A", "Bad \xC3(", "", "Name with \xE2\x82\xAC"};
        // One time in eight a count of 255 to 258, around the 256 limit; otherwise 0 to 4.
        const int pairs = random.bounded(8) == 0 ? 255 + random.bounded(4) : random.bounded(5);
        int count = pairs;
        // One time in four the count field differs from the number of pairs written by -1, 0 or
        // +1.
        if (random.bounded(4) == 0)
            count += random.bounded(3) - 1;
        out += names[random.bounded(5)];
        out += '\0';
        out += MdbWriter::pair(quint8(random.bounded(256)));
        // The count goes in as two little-endian bytes.
        out += char(count & 0xFF);
        out += char((count >> 8) & 0xFF);
        for (int i = 0; i < pairs; ++i)
            out += MdbWriter::pair(quint8(random.bounded(256)));
        out += someId();
        break;
    }
    case 3: // an id alone
        out = someId();
        break;
    case 4: { // the start of an id cut short, so that hits fall inside it
        // Keeps 4 to 31 bytes of an id.
        out = someId().left(4 + random.bounded(28));
        break;
    }
    case 5: // pairs without a header
        for (int i = random.bounded(4); i >= 0; --i)
            out += MdbWriter::pair(quint8(random.bounded(256)));
        break;
    default:
        for (int i = random.bounded(12); i >= 0; --i)
            out += byteFrom();
        break;
    }
    return out;
}

} // namespace

void TestMdb::recognition_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<QString>("warning");

    QByteArray version(100, 'x');
    version.replace(40, 9, QByteArray("_VERSION\0", 9));
    QByteArray user(100, '\0');
    user.replace(0, 6, QByteArray("_USER\0", 6));
    QByteArray late(5000, '\0');
    // _VERSION at offset 4500, beyond the first 4096 bytes, is expected not to count.
    late.replace(4500, 9, QByteArray("_VERSION\0", 9));
    QByteArray onlyUmid(100, '\0');
    // An id with no dictionary still makes the file recognised.
    onlyUmid.replace(50, 32, id(1));

    QTest::newRow("_VERSION, no UMID") << version << true << QString();
    QTest::newRow("_USER, no UMID") << user << true << QString();
    QTest::newRow("a UMID alone") << onlyUmid << true << QString();
    QTest::newRow("neither") << QByteArray(100, 'x') << false
                             << QString("not a recognisable Avid MDB (no property dictionary, no MOB IDs)");
    QTest::newRow("_VERSION beyond the first 4096 bytes")
        << late << false << QString("not a recognisable Avid MDB (no property dictionary, no MOB IDs)");
    // 63 bytes draws its own warning, that the file is too small.
    QTest::newRow("63 bytes") << QByteArray(63, 'x') << false << QString("file too small 63");
}

void TestMdb::recognition()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recognised);
    QFETCH(QString, warning);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(warning)));
    // isMdb starts opposite to the expected value, so the reader must write it for the test to
    // pass.
    bool isMdb = !recognised;
    const QList<MdbMob> mobs = readMdbData(bytes, "r.mdb", &isMdb);
    QCOMPARE(isMdb, recognised);
    // A lone UMID without a record header is still a mob; the dictionary alone is not.
    QCOMPARE(mobs.size(), bytes.contains(id(1)) ? 1 : 0);
}

void TestMdb::readsRecordWithProperties()
{
    MdbWriter writer;
    writer.dictionary();
    MdbWriter::Mob first;
    first.mobId = id(1);
    first.name = "Interview take 3";
    first.bin = "Selects";
    first.sourcePath = "C:\\Media\\Day 1\\A001.mov";
    first.container = "MOV";
    first.imported = true;
    writer.mob(first);
    MdbWriter::Mob second;
    second.mobId = id(2);
    second.name = "Caf\xC3\xA9 wide";
    second.bin = "B-roll";
    second.sourcePath = "/Volumes/Card/clip\\odd/B002.wav";
    second.container = "WAV";
    // A header with three pairs.
    second.pairs = 3;
    writer.mob(second);

    bool recognised = false;
    const QList<MdbMob> mobs = readMdbData(writer.data(), "m.mdb", &recognised);
    QVERIFY(recognised);
    QCOMPARE(mobs.size(), 2);
    QCOMPARE(mobs[0].mobId, text(1));
    QCOMPARE(mobs[0].rawMobId, id(1));
    QCOMPARE(mobs[0].name, QStringLiteral("Interview take 3"));
    QCOMPARE(mobs[0].bin, QStringLiteral("Selects"));
    QCOMPARE(mobs[0].sourcePath, QStringLiteral("C:\\Media\\Day 1\\A001.mov"));
    // The file name is the part after the last separator.
    QCOMPARE(mobs[0].sourceFile, QStringLiteral("A001.mov"));
    QCOMPARE(mobs[0].container, QStringLiteral("MOV"));
    QVERIFY(mobs[0].imported);
    // The second record's properties are only those after the first mob's id.
    QCOMPARE(mobs[1].name, QStringLiteral("Caf\u00E9 wide"));
    QCOMPARE(mobs[1].bin, QStringLiteral("B-roll"));
    // The path mixes slash and backslash; the last separator of either kind starts the file name.
    QCOMPARE(mobs[1].sourceFile, QStringLiteral("B002.wav"));
    QCOMPARE(mobs[1].container, QStringLiteral("WAV"));
    QVERIFY(!mobs[1].imported);

    // One index entry per mob id.
    const QHash<QString, MdbMob> index = indexMdbMobs(mobs);
    QCOMPARE(index.size(), 2);
    QCOMPARE(index.value(text(2)).bin, QStringLiteral("B-roll"));
}

void TestMdb::recordHeaderPairs_data()
{
    // The rows expect a header only when the count field equals the number of pairs and lies
    // between 1 and 256.
    QTest::addColumn<int>("pairs");
    QTest::addColumn<int>("countField");
    QTest::addColumn<bool>("header");
    QTest::newRow("count 1, one pair") << 1 << 1 << true;
    QTest::newRow("count 2, one pair") << 1 << 2 << false;
    QTest::newRow("count 1, two pairs") << 2 << 1 << false;
    QTest::newRow("count 0, no pair") << 0 << 0 << false;
    QTest::newRow("count 17") << 17 << 17 << true;
    QTest::newRow("count 256") << 256 << 256 << true;
    QTest::newRow("count 257") << 257 << 257 << false;
}

void TestMdb::recordHeaderPairs()
{
    QFETCH(int, pairs);
    QFETCH(int, countField);
    QFETCH(bool, header);
    MdbWriter writer;
    // The zero byte ends the backward name scan at "Named", whatever the dictionary ends with.
    writer.dictionary().append(QByteArray(1, '\0'));
    writer.recordHeader("Named", pairs, countField).umid(id(1)).padTo(64);
    const QList<MdbMob> mobs = readMdbData(writer.data(), "h.mdb", nullptr);
    QCOMPARE(mobs.size(), 1);
    QCOMPARE(mobs[0].mobId, text(1));
    // Without a valid header the id is still a mob, only without a name.
    QCOMPARE(mobs[0].name, header ? QStringLiteral("Named") : QString());
}

void TestMdb::placeholderIsSkippedAndCounted()
{
    // Turns on the reader's debug category so that its summary line can be matched; the rules are
    // reset after the read.
    QLoggingCategory::setFilterRules(QStringLiteral("clipharbour.mdb.debug=true"));
    MdbWriter writer;
    writer.dictionary();
    writer.append(QByteArray(1, '\0')).recordHeader("Ghost", 1).umid(MdbWriter::placeholderUmid());
    writer.append(QByteArray(1, '\0')).recordHeader("Real", 1).umid(id(1));
    // A placeholder with no header, so two placeholders are skipped and only one record has a
    // header.
    writer.append(QByteArray(4, '\0')).umid(MdbWriter::placeholderUmid());
    QTest::ignoreMessage(
        QtDebugMsg,
        QRegularExpression("^MDB: \"p.mdb\" size: \\d+ mobs: 1 records with a header: 1 placeholder MOBs skipped: 2$"));
    const QList<MdbMob> mobs = readMdbData(writer.data(), "p.mdb", nullptr);
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(mobs.size(), 1);
    QCOMPARE(mobs[0].name, QStringLiteral("Real"));
    // The placeholder's header is not a record boundary: "Ghost" stays in Real's region.
    QCOMPARE(mobs[0].mobId, text(1));
}

void TestMdb::idInsideRecordInheritsHost()
{
    MdbWriter writer;
    writer.dictionary();
    MdbWriter::Mob host;
    host.mobId = id(1);
    host.name = "Master clip";
    host.bin = "Dailies";
    host.sourcePath = "D:/cards/A.mxf";
    host.container = "MXF";
    host.imported = true;
    // Ids placed inside the host's record, after its header.
    host.innerIds = {id(2), id(3)};
    writer.mob(host);
    // An id after the last record belongs to no record.
    writer.append(QByteArray(3, '\0')).umid(id(4)).padTo(writer.data().size() + 8);

    const QList<MdbMob> mobs = readMdbData(writer.data(), "i.mdb", nullptr);
    QCOMPARE(mobs.size(), 4);
    QCOMPARE(mobs[0].mobId, text(1));
    for (quint32 n : {2u, 3u}) {
        const MdbMob* inner = findMob(mobs, text(n));
        QVERIFY(inner);
        QCOMPARE(inner->name, QStringLiteral("Master clip"));
        QCOMPARE(inner->bin, QStringLiteral("Dailies"));
        QCOMPARE(inner->sourceFile, QStringLiteral("A.mxf"));
        QCOMPARE(inner->container, QStringLiteral("MXF"));
        QVERIFY(inner->imported);
        // Each inner mob keeps its own raw bytes, not the host's.
        QCOMPARE(inner->rawMobId, id(n));
    }
    const MdbMob* outside = findMob(mobs, text(4));
    QVERIFY(outside);
    QVERIFY(outside->name.isEmpty());
    QVERIFY(outside->bin.isEmpty());
    QVERIFY(!outside->imported);
}

void TestMdb::repeatedRecordFillsGaps()
{
    // The first record's name and container stay; the bin, empty in the first record, comes from
    // the second, and imported is set by either.
    const QByteArray data = databaseOf({
        {.mobId = id(1), .name = "First name", .container = "AVI"},
        {.mobId = id(1), .name = "Second name", .bin = "Later bin", .container = "MP4", .imported = true},
    });

    const QList<MdbMob> mobs = readMdbData(data, "d.mdb", nullptr);
    QCOMPARE(mobs.size(), 1);
    QCOMPARE(mobs[0].name, QStringLiteral("First name"));
    QCOMPARE(mobs[0].container, QStringLiteral("AVI"));
    QCOMPARE(mobs[0].bin, QStringLiteral("Later bin"));
    QVERIFY(mobs[0].imported);
}

// A source path that ends in a separator names no file: a later record of
// the same mob gives the file while the path stays the first one.
void TestMdb::sourceFileFillsFromALaterRecord()
{
    const QByteArray data = databaseOf({
        {.mobId = id(1), .name = "Clip", .sourcePath = "D:\\Rushes\\"},
        {.mobId = id(1), .name = "Clip", .sourcePath = "E:/Day2/C0002.mov"},
    });

    const QList<MdbMob> mobs = readMdbData(data, "s.mdb", nullptr);
    QCOMPARE(mobs.size(), 1);
    QCOMPARE(mobs[0].sourcePath, QStringLiteral("D:\\Rushes\\"));
    QCOMPARE(mobs[0].sourceFile, QStringLiteral("C0002.mov"));
    // The table must give the same source path and file as the list.
    const MdbTable table = readMdbTable(data, "s.mdb", nullptr);
    QCOMPARE(table.mobs.size(), size_t(1));
    const MdbMob fromTable = mdbMobAt(table, table.mobs[0]);
    QCOMPARE(fromTable.sourcePath, mobs[0].sourcePath);
    QCOMPARE(fromTable.sourceFile, mobs[0].sourceFile);
}

void TestMdb::idReferencedBeforeItsRecord()
{
    MdbWriter writer;
    writer.dictionary();
    MdbWriter::Mob master;
    master.mobId = id(1);
    master.name = "Master";
    master.bin = "Bin A";
    master.innerIds = {id(2), id(3)};
    writer.mob(master);
    MdbWriter::Mob source;
    source.mobId = id(2);
    source.name = "Source";
    source.container = "MXF";
    writer.mob(source);

    const QList<MdbMob> mobs = readMdbData(writer.data(), "o.mdb", nullptr);
    // Id 2 has its own header, so it takes that record's properties and its place in header order,
    // with no bin from the master; id 3 has no header and inherits from the master.
    QCOMPARE(mobs.size(), 3);
    QCOMPARE(mobs[0].name, QStringLiteral("Master"));
    QCOMPARE(mobs[1].mobId, text(2));
    QCOMPARE(mobs[1].name, QStringLiteral("Source"));
    QCOMPARE(mobs[1].bin, QString());
    QCOMPARE(mobs[1].container, QStringLiteral("MXF"));
    QCOMPARE(mobs[2].mobId, text(3));
    QCOMPARE(mobs[2].name, QStringLiteral("Master"));
    QCOMPARE(mobs[2].bin, QStringLiteral("Bin A"));
}

// Adjacent records: the second record's header lies in the bytes of the first
// record's id, so its property region is empty.
void TestMdb::headerInsidePreviousId()
{
    MdbWriter writer;
    writer.dictionary();
    MdbWriter::Mob first;
    first.mobId = idEndingInHeader(1);
    first.name = "First";
    first.bin = "Bin one";
    writer.mob(first);
    // Id 2 follows the first id directly, and the first id's last 21 bytes form the header "AB"
    // for it.
    writer.umid(id(2)).padTo(writer.data().size() + 8);

    int fromHeaders = 0;
    const QList<MdbMob> expected = passByPass(writer.data(), &fromHeaders);
    const QList<MdbMob> mobs = readMdbData(writer.data(), "a.mdb", nullptr);
    // Both ids have headers; the second one's header lies within the first id.
    QCOMPARE(fromHeaders, 2);
    QCOMPARE(mobs.size(), 2);
    QCOMPARE(mobs[0].name, QStringLiteral("First"));
    QCOMPARE(mobs[0].bin, QStringLiteral("Bin one"));
    QCOMPARE(mobs[1].mobId, text(2));
    QCOMPARE(mobs[1].name, QStringLiteral("AB"));
    // Its region would end before it starts, so it has no properties.
    QVERIFY(mobs[1].bin.isEmpty());
    QCOMPARE(mobs[1].name, expected[1].name);
}

// Random files built from record headers (some with wrong counts or too few
// pairs), repeated ids, placeholders, ids cut short, ids whose bytes hold a
// header and stray property strings.
void TestMdb::matchesPassByPassReading()
{
    // A fixed seed, so a failing round repeats with the same bytes.
    QRandomGenerator random(20240611);
    int compared = 0;
    for (int round = 0; round < 1500; ++round) {
        QByteArray data;
        // Half of the rounds start with the dictionary.
        if (random.bounded(2))
            data += QByteArray("_VERSION\0", 9);
        const int fragments = 1 + random.bounded(40);
        for (int f = 0; f < fragments; ++f)
            data += randomFragment(random);
        // Short data is padded to 64 bytes, since 63 bytes is rejected as too small.
        if (data.size() < 64)
            data += QByteArray(64 - data.size(), '\0');

        int fromHeaders = 0;
        const QList<MdbMob> expected = passByPass(data, &fromHeaders);
        bool recognised = false;
        QList<MdbMob> actual;
        {
            // Unrecognised rounds warn; that is not what is compared here.
            const QtMessageHandler previous =
                qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            actual = readMdbData(data, "rnd.mdb", &recognised);
            qInstallMessageHandler(previous);
        }
        // An unrecognised file must give no mobs.
        if (!recognised) {
            QVERIFY(actual.isEmpty());
            continue;
        }
        // The round number and the whole file in hex, so that a failure can be reproduced.
        const QByteArray where = "round " + QByteArray::number(round) + ": " + data.toHex();
        QVERIFY2(actual.size() == expected.size(), where.constData());
        // Mobs with a header come in file order; the others in any order.
        auto byId = [](const MdbMob& a, const MdbMob& b) { return a.mobId < b.mobId; };
        std::sort(actual.begin() + fromHeaders, actual.end(), byId);
        QList<MdbMob> sortedExpected = expected;
        std::sort(sortedExpected.begin() + fromHeaders, sortedExpected.end(), byId);
        for (qsizetype i = 0; i < actual.size(); ++i) {
            const MdbMob& a = actual.at(i);
            const MdbMob& e = sortedExpected.at(i);
            const bool same = a.rawMobId == e.rawMobId && a.mobId == e.mobId && a.name == e.name && a.bin == e.bin
                && a.sourcePath == e.sourcePath && a.sourceFile == e.sourceFile && a.container == e.container
                && a.imported == e.imported;
            QVERIFY2(same,
                     (where + " mob " + QByteArray::number(i) + " " + a.mobId.toLatin1() + " name " + a.name.toUtf8()
                      + " / " + e.name.toUtf8())
                         .constData());
        }
        compared += actual.size();

        // The table the folder scan reads holds the same mobs in the same order.
        const MdbTable table = readMdbTable(data, "rnd.mdb", nullptr);
        const QList<MdbMob> listed = readMdbData(data, "rnd.mdb", nullptr);
        // The table's mob count and id index must match the list and its index.
        QVERIFY2(qsizetype(table.mobs.size()) == listed.size(), where.constData());
        QCOMPARE(table.byId.size(), indexMdbMobs(listed).size());
        for (qsizetype i = 0; i < listed.size(); ++i) {
            const MdbMob t = mdbMobAt(table, table.mobs[size_t(i)]);
            const MdbMob& e = listed.at(i);
            const bool same = t.rawMobId == e.rawMobId && t.mobId == e.mobId && t.name == e.name && t.bin == e.bin
                && t.sourcePath == e.sourcePath && t.sourceFile == e.sourceFile && t.container == e.container
                && t.imported == e.imported && t.name.isNull() == e.name.isNull()
                && t.sourceFile.isNull() == e.sourceFile.isNull();
            QVERIFY2(same, (where + " table mob " + QByteArray::number(i)).constData());
            // Lookup by raw id bytes must return the address of this very entry in the table.
            const MdbRawMob* found = findMdbMob(table, reinterpret_cast<const uchar*>(e.rawMobId.constData()));
            QVERIFY2(found == &table.mobs[size_t(i)], where.constData());
        }
    }
    // The rounds must reach what they are meant to test.
    QVERIFY(compared > 3000);
}

// Only the invalid name goes; the bin is kept.
void TestMdb::invalidNameIsDropped()
{
    const QList<MdbMob> mobs =
        readMdbData(databaseOf({{.mobId = id(1), .name = "Bad \xC3(", .bin = "Bin"}}), "n.mdb", nullptr);
    QCOMPARE(mobs.size(), 1);
    QVERIFY(mobs[0].name.isEmpty());
    QCOMPARE(mobs[0].bin, QStringLiteral("Bin"));
}

void TestMdb::scansOffsetsWithoutOverlap()
{
    QByteArray data(200, '\0');
    data.replace(0, 4, "\x06\x0a\x2b\x34");
    data.replace(8, 4, "\x06\x0a\x2b\x34"); // inside the first hit
    data.replace(32, 4, "\x06\x0a\x2b\x34");
    // The last byte differs, so there is no hit.
    data.replace(70, 4, "\x06\x0a\x2b\x35");
    data.replace(168, 4, "\x06\x0a\x2b\x34"); // the last place a UMID fits
    // The hit at 8 lies inside the hit at 0 and is skipped; 168 + 32 = 200 still fits.
    QCOMPARE(scanUmidOffsets(data), (QList<qint64>{0, 32, 168}));
    data.replace(168, 4, QByteArray(4, '\0'));
    data.replace(169, 4, "\x06\x0a\x2b\x34"); // would run past the end
    QCOMPARE(scanUmidOffsets(data), (QList<qint64>{0, 32}));
    // Four prefix bytes alone leave no room for 32 bytes.
    QVERIFY(scanUmidOffsets(QByteArray("\x06\x0a\x2b\x34", 4)).isEmpty());
}

void TestMdb::splitsTokens_data()
{
    // A token is a run of bytes ended by a zero. A control byte or 0x7F throws the run away, bytes
    // above 0x7F stay in it, and a run with no closing zero or with no bytes gives nothing.
    QTest::addColumn<QByteArray>("region");
    QTest::addColumn<QList<QByteArray>>("tokens");
    QTest::newRow("two tokens") << QByteArray("abc\0de\0", 7) << QList<QByteArray>{"abc", "de"};
    QTest::newRow("control byte ends a run") << QByteArray("abc\x01xy\0", 7) << QList<QByteArray>{"xy"};
    QTest::newRow("7F ends a run") << QByteArray("ab\x7f"
                                                 "cd\0",
                                                 6)
                                   << QList<QByteArray>{"cd"};
    QTest::newRow("end of region") << QByteArray("\0abc", 4) << QList<QByteArray>{};
    QTest::newRow("high bytes count") << QByteArray("\xff\xfe\0", 3) << QList<QByteArray>{"\xff\xfe"};
    QTest::newRow("empty runs") << QByteArray("\0\0\x05\0", 4) << QList<QByteArray>{};
}

void TestMdb::splitsTokens()
{
    QFETCH(QByteArray, region);
    QFETCH(QList<QByteArray>, tokens);
    QCOMPARE(tokenBytes(region), tokens);
}

void TestMdb::propertyValues_data()
{
    QTest::addColumn<QByteArray>("region");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QString>("sourcePath");
    QTest::addColumn<QString>("sourceFile");
    QTest::addColumn<QString>("container");
    QTest::addColumn<bool>("imported");

    auto row = [](const char* name, const QByteArray& region, const char* bin, const char* sourcePath,
                  const char* sourceFile, const char* container, bool imported) {
        QTest::newRow(name) << region << QString::fromUtf8(bin) << QString::fromUtf8(sourcePath)
                            << QString::fromUtf8(sourceFile) << QString::fromUtf8(container) << imported;
    };
    // A value comes before its key, so the string ahead of "_ORG_BIN" is the bin.
    row("bin", QByteArray("Selects\0_ORG_BIN\0", 17), "Selects", "", "", "", false);
    // One invalid UTF-8 string between value and key is passed over; two are not.
    row("bin behind invalid utf-8", QByteArray("Selects\0\xC3(\0_ORG_BIN\0", 20), "Selects", "", "", "", false);
    row("bin, two invalid values", QByteArray("Selects\0\xC3(\0\xFF\0_ORG_BIN\0", 22), "", "", "", "", false);
    // Of two source paths the later one wins, and the file is what follows its last separator.
    row("later source wins", QByteArray("C:\\a\\one.mov\0_SRCFILE\0C:\\b\\two.mov\0_SRCFILE\0", 44), "",
        "C:\\b\\two.mov", "two.mov", "", false);
    row("mixed separators", QByteArray("/x/y\\z.wav\0_SRCFILE\0", 20), "", "/x/y\\z.wav", "z.wav", "", false);
    row("no separator", QByteArray("clip.aif\0_SRCFILE\0", 18), "", "clip.aif", "clip.aif", "", false);
    // Container names stand alone, and the last one wins.
    row("last container wins", QByteArray("MOV\0QTFF\0", 9), "", "", "", "QTFF", false);
    // Lower-case "mxf" and "AIFFX" are expected to give no container.
    row("container is case-sensitive", QByteArray("mxf\0AIFFX\0", 10), "", "", "", "", false);
    // The value before "_IMPORTSETTING" marks the mob as imported.
    row("import setting", QByteArray("1\0_IMPORTSETTING\0", 17), "", "", "", "", true);
}

void TestMdb::propertyValues()
{
    QFETCH(QByteArray, region);
    QFETCH(QString, bin);
    QFETCH(QString, sourcePath);
    QFETCH(QString, sourceFile);
    QFETCH(QString, container);
    QFETCH(bool, imported);
    const MdbMob mob = parseMdbProperties(reinterpret_cast<const uchar*>(region.constData()), 0, region.size());
    QCOMPARE(mob.bin, bin);
    QCOMPARE(mob.sourcePath, sourcePath);
    QCOMPARE(mob.sourceFile, sourceFile);
    QCOMPARE(mob.container, container);
    QCOMPARE(mob.imported, imported);
    // Properties alone carry no id.
    QVERIFY(mob.mobId.isEmpty());
}

void TestMdb::readsFromDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MdbWriter writer;
    writer.dictionary();
    MdbWriter::Mob mob;
    mob.mobId = id(7);
    mob.name = "On disk";
    writer.mob(mob);
    const QString path = dir.filePath("msmMMOB.mdb");
    QVERIFY(writer.writeFile(path));
    bool recognised = false;
    // The index is keyed by id text, so the mob is found by the text of id 7.
    const QHash<QString, MdbMob> index = loadMdbIndex(path, &recognised);
    QVERIFY(recognised);
    QCOMPARE(index.value(text(7)).name, QStringLiteral("On disk"));

    const QString missing = dir.filePath("none.mdb");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open \"" + QRegularExpression::escape(missing)));
    // recognised starts true, so the reader must clear it for a missing file.
    recognised = true;
    QVERIFY(readMdbFile(missing, &recognised).isEmpty());
    QVERIFY(!recognised);
}

void TestMdb::readErrorIsNotAShorterFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MdbWriter writer;
    writer.dictionary();
    for (quint32 n = 1; n <= 20; ++n) {
        MdbWriter::Mob mob;
        mob.mobId = id(n);
        mob.name = "Clip " + QByteArray::number(n);
        writer.mob(mob);
    }
    const QString path = dir.filePath("msmMMOB.mdb");
    QVERIFY(writer.writeFile(path));

    FailingFile file(path, writer.data().size() / 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot read .*msmMMOB.mdb.* \"Input/output error\"$"));
    bool recognised = true;
    // A read error partway gives no mobs and an unrecognised file, not the first half of the mobs.
    QVERIFY(readMdbFile(file, path, &recognised).isEmpty());
    QVERIFY(!recognised);

    FailingFile whole(path, writer.data().size());
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // With the limit at the whole size, all 20 mobs are read.
    QCOMPARE(readMdbFile(whole, path, &recognised).size(), 20);
    QVERIFY(recognised);
}

QTEST_GUILESS_MAIN(TestMdb)
#include "tst_mdb.moc"
