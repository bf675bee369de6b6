#include "readers/mdbreader.h"
#include "readers/umid.h"
#include "tests/support/fixturemobid.h"
#include "tests/support/mdbwriter.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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
    void idReferencedBeforeItsRecord();
    void invalidNameIsDropped();
    void scansOffsetsWithoutOverlap();
    void splitsTokens_data();
    void splitsTokens();
    void propertyValues_data();
    void propertyValues();
    void readsFromDisk();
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
    for (const MdbToken& token : splitMdbTokens(d, 0, region.size()))
        out.append(QByteArray(token.bytes.constData(), token.bytes.size()));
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
    late.replace(4500, 9, QByteArray("_VERSION\0", 9));
    QByteArray onlyUmid(100, '\0');
    onlyUmid.replace(50, 32, id(1));

    QTest::newRow("_VERSION, no UMID") << version << true << QString();
    QTest::newRow("_USER, no UMID") << user << true << QString();
    QTest::newRow("a UMID alone") << onlyUmid << true << QString();
    QTest::newRow("neither") << QByteArray(100, 'x') << false
                             << QString("not a recognisable Avid MDB (no property dictionary, no MOB IDs)");
    QTest::newRow("_VERSION beyond the first 4096 bytes")
        << late << false << QString("not a recognisable Avid MDB (no property dictionary, no MOB IDs)");
    QTest::newRow("63 bytes") << QByteArray(63, 'x') << false << QString("file too small 63");
}

void TestMdb::recognition()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recognised);
    QFETCH(QString, warning);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(warning)));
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
    QCOMPARE(mobs[0].sourceFile, QStringLiteral("A001.mov"));
    QCOMPARE(mobs[0].container, QStringLiteral("MOV"));
    QVERIFY(mobs[0].imported);
    // The second record's properties are only those after the first mob's id.
    QCOMPARE(mobs[1].name, QStringLiteral("Caf\u00E9 wide"));
    QCOMPARE(mobs[1].bin, QStringLiteral("B-roll"));
    QCOMPARE(mobs[1].sourceFile, QStringLiteral("B002.wav"));
    QCOMPARE(mobs[1].container, QStringLiteral("WAV"));
    QVERIFY(!mobs[1].imported);

    const QHash<QString, MdbMob> index = indexMdbMobs(mobs);
    QCOMPARE(index.size(), 2);
    QCOMPARE(index.value(text(2)).bin, QStringLiteral("B-roll"));
}

void TestMdb::recordHeaderPairs_data()
{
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
    writer.dictionary().append(QByteArray(1, '\0'));
    writer.recordHeader("Named", pairs, countField).umid(id(1)).padTo(64);
    const QList<MdbMob> mobs = readMdbData(writer.data(), "h.mdb", nullptr);
    QCOMPARE(mobs.size(), 1);
    QCOMPARE(mobs[0].mobId, text(1));
    QCOMPARE(mobs[0].name, header ? QStringLiteral("Named") : QString());
}

void TestMdb::placeholderIsSkippedAndCounted()
{
    QLoggingCategory::setFilterRules(QStringLiteral("clipharbour.mdb.debug=true"));
    MdbWriter writer;
    writer.dictionary();
    writer.append(QByteArray(1, '\0')).recordHeader("Ghost", 1).umid(MdbWriter::placeholderUmid());
    writer.append(QByteArray(1, '\0')).recordHeader("Real", 1).umid(id(1));
    writer.append(QByteArray(4, '\0')).umid(MdbWriter::placeholderUmid());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(
        "^MDB: \"p.mdb\" size: \\d+ mobs: 1 records with a header: 1 placeholder MOBs skipped: 2$"));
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
    MdbWriter writer;
    writer.dictionary();
    MdbWriter::Mob bare;
    bare.mobId = id(1);
    bare.name = "First name";
    bare.container = "AVI";
    writer.mob(bare);
    MdbWriter::Mob again;
    again.mobId = id(1);
    again.name = "Second name";
    again.bin = "Later bin";
    again.container = "MP4";
    again.imported = true;
    writer.mob(again);

    const QList<MdbMob> mobs = readMdbData(writer.data(), "d.mdb", nullptr);
    QCOMPARE(mobs.size(), 1);
    QCOMPARE(mobs[0].name, QStringLiteral("First name"));
    QCOMPARE(mobs[0].container, QStringLiteral("AVI"));
    QCOMPARE(mobs[0].bin, QStringLiteral("Later bin"));
    QVERIFY(mobs[0].imported);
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

void TestMdb::invalidNameIsDropped()
{
    MdbWriter writer;
    writer.dictionary();
    MdbWriter::Mob mob;
    mob.mobId = id(1);
    mob.name = "Bad \xC3(";
    mob.bin = "Bin";
    writer.mob(mob);
    const QList<MdbMob> mobs = readMdbData(writer.data(), "n.mdb", nullptr);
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
    data.replace(70, 4, "\x06\x0a\x2b\x35");
    data.replace(168, 4, "\x06\x0a\x2b\x34"); // the last place a UMID fits
    QCOMPARE(scanUmidOffsets(data), (QList<qint64>{0, 32, 168}));
    data.replace(168, 4, QByteArray(4, '\0'));
    data.replace(169, 4, "\x06\x0a\x2b\x34"); // would run past the end
    QCOMPARE(scanUmidOffsets(data), (QList<qint64>{0, 32}));
    QVERIFY(scanUmidOffsets(QByteArray("\x06\x0a\x2b\x34", 4)).isEmpty());
}

void TestMdb::splitsTokens_data()
{
    QTest::addColumn<QByteArray>("region");
    QTest::addColumn<QList<QByteArray>>("tokens");
    QTest::newRow("two tokens") << QByteArray("abc\0de\0", 7) << QList<QByteArray>{"abc", "de"};
    QTest::newRow("control byte ends a run") << QByteArray("abc\x01xy\0", 7) << QList<QByteArray>{"xy"};
    QTest::newRow("7F ends a run") << QByteArray("ab\x7f" "cd\0", 6) << QList<QByteArray>{"cd"};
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
    row("bin", QByteArray("Selects\0_ORG_BIN\0", 17), "Selects", "", "", "", false);
    row("bin behind invalid utf-8", QByteArray("Selects\0\xC3(\0_ORG_BIN\0", 20), "Selects", "", "", "", false);
    row("bin, two invalid values", QByteArray("Selects\0\xC3(\0\xFF\0_ORG_BIN\0", 22), "", "", "", "", false);
    row("later source wins", QByteArray("C:\\a\\one.mov\0_SRCFILE\0C:\\b\\two.mov\0_SRCFILE\0", 44), "",
        "C:\\b\\two.mov", "two.mov", "", false);
    row("mixed separators", QByteArray("/x/y\\z.wav\0_SRCFILE\0", 20), "", "/x/y\\z.wav", "z.wav", "", false);
    row("no separator", QByteArray("clip.aif\0_SRCFILE\0", 18), "", "clip.aif", "clip.aif", "", false);
    row("last container wins", QByteArray("MOV\0QTFF\0", 9), "", "", "", "QTFF", false);
    row("container is case-sensitive", QByteArray("mxf\0AIFFX\0", 10), "", "", "", "", false);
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
    const QHash<QString, MdbMob> index = loadMdbIndex(path, &recognised);
    QVERIFY(recognised);
    QCOMPARE(index.value(text(7)).name, QStringLiteral("On disk"));

    const QString missing = dir.filePath("none.mdb");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open \"" + QRegularExpression::escape(missing)));
    recognised = true;
    QVERIFY(readMdbFile(missing, &recognised).isEmpty());
    QVERIFY(!recognised);
}

QTEST_GUILESS_MAIN(TestMdb)
#include "tst_mdb.moc"
