/*
 * Tests the Avid bin reader on bins that AvbWriter builds in memory and on files on disk. The
 * header rows check that either byte order is recognised and that short or mixed headers are
 * rejected with a warning. The id rows cover three forms in which an id is found: tagged binary
 * fields, a contiguous 32-byte form and hex text. Each id is expected as text in both its stored
 * order and its alternate order, and bothOrders builds that pair. The streaming rows hold
 * scanAvidBinStream against scanAvidBinIds, and the disk rows cover the size cap, read errors,
 * missing files and real sample bins.
 */
#include "readers/avbreader.h"
#include "readers/umid.h"
#include "tests/support/avbwriter.h"
#include "tests/support/failingfile.h"
#include "tests/support/fixturemobid.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestAvb : public QObject
{
    Q_OBJECT

private slots:
    void headerForms_data();
    void headerForms();
    void taggedMobIds_data();
    void taggedMobIds();
    void taggedFieldsMustBeInPlace_data();
    void taggedFieldsMustBeInPlace();
    void contiguousIds();
    void textIds_data();
    void textIds();
    void streamedScanMatchesWhole_data();
    void streamedScanMatchesWhole();
    void sizeCap();
    void readsFromDisk();
    void readErrorIsNotAShorterBin();
    void realBins();
};

namespace {

// Two texts for one id, the second taken from fixtureAlternateOrder. When both orders give the
// same bytes the set has one member, and the symmetric contiguous id relies on this.
QSet<QString> bothOrders(const QByteArray& id)
{
    return {umidToText(id), umidToText(fixtureAlternateOrder(id))};
}

QSet<QString> scan(const QByteArray& bytes)
{
    const AvbBin bin = readAvidBinData(bytes, "/bins/Scan.avb");
    // A rejected bin becomes a set that no expectation holds, so it fails a comparison instead of
    // matching an empty expected set.
    return bin.ok ? bin.mobIds : QSet<QString>{QStringLiteral("<not ok>")};
}

} // namespace

void TestAvb::headerForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    // The row names give the two header forms: 06 00, "Domain", "DJBO" and 00 06, "Domain",
    // "OBJD", each 2 + 6 + 4 = 12 bytes.
    QTest::newRow("06 00 Domain DJBO") << AvbWriter(AvbWriter::LittleEndian).data() << true;
    QTest::newRow("00 06 Domain OBJD") << AvbWriter(AvbWriter::BigEndian).data() << true;
    // Without the two leading bytes, the tag is not where the header needs it.
    QTest::newRow("Domain alone") << QByteArray("DomainDJBO\0\0\0\0", 14) << false;
    // Little-endian leading bytes with the big-endian tag.
    QTest::newRow("mixed orders") << QByteArray("\x06\x00"
                                                "DomainOBJD",
                                                12)
                                  << false;
    // One byte short of the 12-byte header.
    QTest::newRow("11 bytes") << QByteArray("\x06\x00"
                                            "DomainDJB",
                                            11)
                              << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestAvb::headerForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    // Only the rejected rows warn, and an ignored message that never arrives also fails the test.
    if (!ok)
        QTest::ignoreMessage(QtWarningMsg, "not an Avid bin (header mismatch) \"/bins/My Bin.v2.avb\"");
    const AvbBin bin = readAvidBinData(bytes, "/bins/My Bin.v2.avb");
    QCOMPARE(bin.ok, ok);
    QCOMPARE(bin.path, QStringLiteral("/bins/My Bin.v2.avb"));
    // The name drops the folder and only the last suffix, so ".v2" stays.
    QCOMPARE(bin.name, QStringLiteral("My Bin.v2"));
    // No row holds an id, whatever its header.
    QVERIFY(bin.mobIds.isEmpty());
}

void TestAvb::taggedMobIds_data()
{
    QTest::addColumn<int>("order");
    QTest::newRow("little-endian bin") << int(AvbWriter::LittleEndian);
    QTest::newRow("big-endian bin") << int(AvbWriter::BigEndian);
}

void TestAvb::taggedMobIds()
{
    QFETCH(int, order);
    AvbWriter writer{AvbWriter::ByteOrder(order)};
    // Fillers of different lengths put the ids at assorted offsets. Id 3 is written twice and must
    // still count once.
    writer.filler(300, 1).taggedMobId(fixtureMobId(1)).taggedMobId(fixtureMobId(2)).filler(50, 2);
    writer.taggedMobId(fixtureMobId(3)).taggedMobId(fixtureMobId(3)).filler(10, 3);
    const QSet<QString> expected =
        bothOrders(fixtureMobId(1)) + bothOrders(fixtureMobId(2)) + bothOrders(fixtureMobId(3));
    QCOMPARE(scan(writer.data()), expected);
    // Three ids in two orders give six distinct texts, so the comparison above really checks every
    // id in both orders.
    QCOMPARE(expected.size(), 6);

    // The search goes on after the whole tagged id: a first-form prefix in its
    // Data4 bytes is part of it.
    QByteArray nested = fixtureMobId(4);
    nested.replace(24, 8, QByteArray::fromHex("060e2b3404010101"));
    AvbWriter overlap{AvbWriter::ByteOrder(order)};
    overlap.taggedMobId(nested).filler(40, 5);
    QCOMPARE(scan(overlap.data()), bothOrders(nested));
}

void TestAvb::taggedFieldsMustBeInPlace_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<char>("value");
    // Each row overwrites one byte of a little-endian tagged id at the given offset, and any one
    // of these changes must cost that id.
    QTest::newRow("length tag") << 14 << char(0x45);
    QTest::newRow("low instance tag") << 18 << char(0x00);
    QTest::newRow("Data2 tag") << 25 << char(0x48);
    QTest::newRow("Data3 tag") << 28 << char(0x47);
    QTest::newRow("Data4 tag") << 31 << char(0x42);
    QTest::newRow("Data4 count 9") << 32 << char(0x09);
    QTest::newRow("Data4 count in the other order") << 35 << char(0x08);
}

void TestAvb::taggedFieldsMustBeInPlace()
{
    QFETCH(int, offset);
    QFETCH(char, value);
    QByteArray broken = AvbWriter::taggedMobIdBytes(fixtureMobId(1), AvbWriter::LittleEndian);
    broken[offset] = value;
    // In the other-order row the byte at 32 is cleared as well. The 8 then stands only at 35,
    // where a count in the opposite byte order would hold it.
    if (offset == 35)
        broken[32] = 0;
    AvbWriter writer;
    writer.append(broken).filler(40, 4).taggedMobId(fixtureMobId(2));
    // The damaged id is skipped, and the scan still goes on to find id 2 after it.
    QCOMPARE(scan(writer.data()), bothOrders(fixtureMobId(2)));

    // The raw 32 bytes from the hit, tags included, are no id.
    AvbWriter whole;
    whole.taggedMobId(fixtureMobId(5));
    QCOMPARE(scan(whole.data()), bothOrders(fixtureMobId(5)));
    QVERIFY(!scan(whole.data()).contains(umidToText(whole.data().mid(12, 32))));
}

void TestAvb::contiguousIds()
{
    // An id of the form that is taken without field tags.
    const QByteArray label = AvbWriter::labelStyleId(7);
    AvbWriter writer;
    writer.contiguousId(label).filler(20, 1);
    // The 06 0A form is taken only with its field tags: contiguous it is no id.
    writer.contiguousId(fixtureMobId(8)).filler(20, 2);
    QCOMPARE(scan(writer.data()), bothOrders(label));

    // The same in both orders: one id.
    QByteArray symmetric = label;
    symmetric.replace(16, 8, QByteArray::fromHex("a1b2b2a1c3c3d4d4"));
    AvbWriter single;
    single.contiguousId(symmetric);
    // One text, since both orders give the same bytes.
    QCOMPARE(scan(single.data()), (QSet<QString>{umidToText(symmetric)}));

    // Hits never overlap: a prefix inside an id is part of that id.
    QByteArray nested = label;
    nested.replace(8, 6, QByteArray::fromHex("060e2b340401"));
    AvbWriter overlap;
    // Eight more bytes let a 32-byte hit that starts at offset 8 inside the id fit in the data (8
    // + 32 = 40 = 32 + 8), so only the rule against overlapping hits keeps it out.
    overlap.contiguousId(nested).append(QByteArray(8, '\0'));
    QCOMPARE(scan(overlap.data()), bothOrders(nested));
}

void TestAvb::textIds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    const QByteArray id = fixtureMobId(9);
    // The 64 hex digits of the 32-byte id.
    const QByteArray hex = AvbWriter::textForm(id, AvbWriter::LowerHex);
    QTest::newRow("lower") << hex << true;
    QTest::newRow("upper") << AvbWriter::textForm(id, AvbWriter::UpperHex) << true;
    QTest::newRow("dashed") << AvbWriter::textForm(id, AvbWriter::Dashed) << true;
    // Zeros before the text must not shift the place where the id is read from.
    QTest::newRow("after another zero") << "00" + hex << true;
    QTest::newRow("in quotes") << "\"" + hex + "\"" << true;
    // A change to the first four digits hides the id.
    QTest::newRow("063e prefix") << "063e" + hex.mid(4) << false;
    // Exactly 64 digits are taken; one digit short or one digit over and the run is no id.
    QTest::newRow("63 digits") << hex.left(63) << false;
    QTest::newRow("65 digits") << hex + "7" << false;
    // Dashes may not break up the leading digits.
    QTest::newRow("dash in the prefix") << "060a-2b34" + hex.mid(8) << false;
    // 64 digits and 12 dashes make 76 characters and are found; a 13th dash makes 77 characters
    // and is not found.
    QTest::newRow("76 characters") << hex.left(32) + QByteArray(12, '-') + hex.mid(32) << true;
    QTest::newRow("77 characters") << hex.left(32) + QByteArray(13, '-') + hex.mid(32) << false;
}

void TestAvb::textIds()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    AvbWriter writer;
    // Bytes on both sides of the text, so the id must be found between other bytes.
    writer.append(" id=").append(text).append(" ");
    QCOMPARE(scan(writer.data()), found ? bothOrders(fixtureMobId(9)) : QSet<QString>{});
    // At the very end of the file as well.
    AvbWriter atEnd;
    atEnd.append(text);
    QCOMPARE(scan(atEnd.data()), found ? bothOrders(fixtureMobId(9)) : QSet<QString>{});
}

void TestAvb::streamedScanMatchesWhole_data()
{
    QTest::addColumn<qint64>("bufferSize");
    QTest::addColumn<int>("piece");
    // A piece of 0 means that each read is bounded only by the buffer size and the bytes left.
    QTest::newRow("smallest buffer, whole reads") << qint64(1) << 0;
    QTest::newRow("smallest buffer, 7-byte reads") << qint64(1) << 7;
    QTest::newRow("333-byte buffer, 61-byte reads") << qint64(333) << 61;
    QTest::newRow("4 KiB buffer") << qint64(4096) << 0;
}

// Ids that straddle every possible cut between two windows.
void TestAvb::streamedScanMatchesWhole()
{
    QFETCH(qint64, bufferSize);
    QFETCH(int, piece);
    for (AvbWriter::ByteOrder order : {AvbWriter::LittleEndian, AvbWriter::BigEndian}) {
        AvbWriter writer(order);
        QSet<QString> expected;
        for (quint32 i = 0; i < 60; ++i) {
            // The filler length i * 7 % 53 takes every value from 0 to 52 (for example 3 for i =
            // 8), so the ids fall at many offsets relative to the window edges.
            writer.filler(int(i * 7 % 53), i).append(" ");
            switch (i % 5) {
            case 0:
                writer.taggedMobId(fixtureMobId(i));
                break;
            case 1:
                writer.contiguousId(AvbWriter::labelStyleId(i));
                break;
            case 2:
                writer.textId(fixtureMobId(i), AvbWriter::Dashed);
                break;
            case 3:
                writer.textId(fixtureMobId(i), AvbWriter::UpperHex);
                break;
            default:
                // 72 hex digits from the first prefix: the run swallows the real id.
                writer.append("060a2b34").textId(fixtureMobId(i));
                // This id is expected not to be found, so nothing joins the expected set.
                continue;
            }
            // Case 1 writes the contiguous form from labelStyleId, so that is the id to expect for
            // it.
            expected += (i % 5 == 1) ? bothOrders(AvbWriter::labelStyleId(i)) : bothOrders(fixtureMobId(i));
        }
        const QByteArray bytes = writer.data();
        QSet<QString> whole;
        scanAvidBinIds(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), order == AvbWriter::BigEndian,
                       whole);
        QCOMPARE(whole, expected);

        qint64 at = 0;
        QSet<QString> streamed;
        scanAvidBinStream(
            [&](char* into, qint64 max) {
                // Each read gives at most max bytes, never goes past the end, and gives at most
                // piece bytes when piece is set; once every byte has been handed out, n is 0.
                const qint64 n = std::min<qint64>({max, bytes.size() - at, piece > 0 ? piece : max});
                std::memcpy(into, bytes.constData() + at, size_t(n));
                at += n;
                return n;
            },
            bufferSize, order == AvbWriter::BigEndian, streamed);
        // Streaming with any window must find exactly what one pass over the whole buffer finds.
        QCOMPARE(streamed, whole);
    }
}

void TestAvb::sizeCap()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("big.avb");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A bin with one tagged id, grown by resize to exactly avbSizeCap bytes; a file the size of
    // the cap is still read.
    QByteArray start = AvbWriter().taggedMobId(fixtureMobId(1)).data();
    QCOMPARE(file.write(start), start.size());
    QVERIFY(file.resize(avbSizeCap));
    file.close();
    AvbBin bin = readAvidBin(path);
    QVERIFY(bin.ok);
    QCOMPARE(bin.mobIds, bothOrders(fixtureMobId(1)));

    QVERIFY(file.resize(avbSizeCap + 1));
    // The expected warning pins avbSizeCap + 1 at 268435457, so the cap is 268435456 bytes; one
    // byte over rejects the bin and drops its ids.
    QTest::ignoreMessage(QtWarningMsg, QString("Avid bin exceeds cap \"%1\" 268435457 bytes").arg(path).toUtf8());
    bin = readAvidBin(path);
    QVERIFY(!bin.ok);
    QVERIFY(bin.mobIds.isEmpty());
}

void TestAvb::readErrorIsNotAShorterBin()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Dailies.avb");
    AvbWriter writer;
    // 3 << 20 = 3145728 filler bytes set the two ids far apart, so a read error at half the size
    // falls between them.
    writer.taggedMobId(fixtureMobId(1)).filler(3 << 20, 4).taggedMobId(fixtureMobId(2));
    QVERIFY(writer.writeFile(path));

    // The first id lies before the error, the second after it.
    FailingFile file(path, writer.data().size() / 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot read .*Dailies.avb.* \"Input/output error\"$"));
    const AvbBin failed = readAvidBin(file, path);
    QVERIFY(!failed.ok);
    // A failed read yields no ids at all, not the ids that were read before the error.
    QVERIFY(failed.mobIds.isEmpty());
    // The name still comes from the path.
    QCOMPARE(failed.name, QStringLiteral("Dailies"));

    // The same file type with the whole size as its limit reads the bin in full, so the failure
    // above comes from the error and not from reading through this type.
    FailingFile whole(path, writer.data().size());
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const AvbBin bin = readAvidBin(whole, path);
    QVERIFY(bin.ok);
    QCOMPARE(bin.mobIds, bothOrders(fixtureMobId(1)) + bothOrders(fixtureMobId(2)));
}

void TestAvb::readsFromDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Empty.avb");
    // A big-endian bin holding only filler is ok and has no ids.
    QVERIFY(AvbWriter(AvbWriter::BigEndian).filler(500, 9).writeFile(path));
    const AvbBin empty = readAvidBin(path);
    QVERIFY(empty.ok);
    QVERIFY(empty.mobIds.isEmpty());
    QCOMPARE(empty.name, QStringLiteral("Empty"));

    const QString notBin = dir.filePath("notes.avb");
    QFile text(notBin);
    QVERIFY(text.open(QIODevice::WriteOnly));
    // Text that starts with "Domain" but has no valid header.
    text.write("Domain and nothing else");
    text.close();
    QTest::ignoreMessage(QtWarningMsg, QString("not an Avid bin (header mismatch) \"%1\"").arg(notBin).toUtf8());
    QVERIFY(!readAvidBin(notBin).ok);

    const QString missing = dir.filePath("missing.avb");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open \"" + QRegularExpression::escape(missing)));
    const AvbBin none = readAvidBin(missing);
    QVERIFY(!none.ok);
    // A file that cannot be opened fails, but it keeps a name taken from its path.
    QCOMPARE(none.name, QStringLiteral("missing"));
}

// Real bins written by the editing application, with the ids another reader
// of the format lists for them.
void TestAvb::realBins()
{
    // CLIPHARBOUR_SAMPLES_DIR comes from the build; without the id list the test is skipped, not
    // failed.
    const QDir samples(QStringLiteral(CLIPHARBOUR_SAMPLES_DIR "/avb"));
    QFile listFile(samples.filePath("mob-ids.json"));
    if (!listFile.open(QIODevice::ReadOnly))
        QSKIP("no sample bins in " CLIPHARBOUR_SAMPLES_DIR "/avb");
    const QJsonArray bins = QJsonDocument::fromJson(listFile.readAll()).object().value("bins").toArray();
    QVERIFY(!bins.isEmpty());
    int total = 0;
    for (const QJsonValue& value : bins) {
        const QJsonObject entry = value.toObject();
        const QString file = entry.value("file").toString();
        QSet<QString> expected;
        // Both lists of a bin are merged, so each id is expected in both orders.
        for (const char* key : {"ids_as_stored", "ids_other_order"}) {
            for (const QJsonValue& id : entry.value(key).toArray())
                expected.insert(id.toString());
        }
        // Only stored-order ids are counted. The sum over all bins must reach 226, so a sample
        // list that shrinks or changes fails.
        total += entry.value("ids_as_stored").toArray().size();

        const AvbBin bin = readAvidBin(samples.filePath(file));
        QVERIFY2(bin.ok, qPrintable(file));
        // Every listed id must be found; extra ids are allowed only of the kind described below.
        const QSet<QString> missing = expected - bin.mobIds;
        QVERIFY2(missing.isEmpty(), qPrintable(file + ": missing " + QStringList(missing.values()).join(' ')));
        // The only other ids are 32-byte runs of the first binary form
        // (06 0E 2B 34 04 01), which the reader takes as they stand.
        for (const QString& extra : bin.mobIds - expected)
            QVERIFY2(extra.startsWith("060e2b340401"), qPrintable(file + ": unexpected " + extra));
    }
    QCOMPARE(total, 226);
}

QTEST_GUILESS_MAIN(TestAvb)
#include "tst_avb.moc"
