/*
 * One row is made for each file in each reader's folder under fuzz-regressions, named reader/file
 * and sorted by name. replays hands the bytes of that file to the in-memory entries of its reader.
 * Besides finishing, each replay checks a few rules: a PMR name index no larger than its entries,
 * an MDB index with one entry per mob, avb id texts of 67 characters, and a streamed avb scan that
 * matches the whole-buffer scan.
 */
#include "readers/avbreader.h"
#include "readers/mdbreader.h"
#include "readers/mxfheader.h"
#include "readers/pmrreader.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstring>

// Inputs the fuzzers once broke a reader with, replayed through the same
// in-memory entries. The sanitizer build turns any new memory fault into a
// failure here.
class TestFuzzRegressions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replays_data();
    void replays();
};

namespace {

// Drops every message.
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

void TestFuzzRegressions::initTestCase()
{
    // Damaged inputs make every reader warn; the messages are not the point.
    qInstallMessageHandler(quiet);
}

void TestFuzzRegressions::replays_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("path");
    const QDir root(QStringLiteral(CLIPHARBOUR_SOURCE_DIR "/tests/readers/fuzz-regressions"));
    int rows = 0;
    for (const QString reader : {"pmr", "mdb", "avb", "mxf"}) {
        const QFileInfoList files = QDir(root.filePath(reader)).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& file : files) {
            QTest::newRow(qPrintable(reader + "/" + file.fileName())) << reader << file.filePath();
            ++rows;
        }
    }
    // With no inputs, one row with an empty reader is added, and replays turns it into a skip.
    if (rows == 0)
        QTest::newRow("none") << QString() << QString();
}

void TestFuzzRegressions::replays()
{
    QFETCH(QString, reader);
    QFETCH(QString, path);
    if (reader.isEmpty())
        QSKIP("no regression inputs");
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());

    if (reader == "pmr") {
        bool complete = false;
        const QList<PmrEntry> entries = readPmrData(bytes, path, &complete);
        const PmrIndex index = indexPmrEntries(entries);
        // Names that repeat fold into one index entry, so the index can be smaller than the
        // entries but never larger.
        QVERIFY(index.byName.size() <= entries.size());
    } else if (reader == "mdb") {
        const QList<MdbMob> mobs = readMdbData(bytes, path, nullptr);
        // Equal sizes mean that no two mobs share an id.
        QCOMPARE(indexMdbMobs(mobs).size(), mobs.size());
        parseMdbProperties(data, 0, bytes.size());
    } else if (reader == "avb") {
        const AvbBin bin = readAvidBinData(bytes, path);
        for (const QString& id : bin.mobIds)
            QCOMPARE(id.size(), 67);
        QSet<QString> whole;
        scanAvidBinIds(data, bytes.size(), false, whole);
        qint64 at = 0;
        QSet<QString> streamed;
        scanAvidBinStream(
            [&](char* into, qint64 max) {
                // 13-byte reads into a 300-byte buffer put window edges at many places inside any
                // ids.
                const qint64 n = std::min<qint64>({max, bytes.size() - at, 13});
                if (n > 0)
                    std::memcpy(into, bytes.constData() + at, size_t(n));
                at += n;
                return n;
            },
            300, false, streamed);
        QCOMPARE(streamed, whole);
    } else if (reader == "mxf") {
        parseMxfHeaderMetadata(bytes);
    } else {
        // A folder with no branch here fails the run.
        QFAIL(qPrintable("unknown reader folder " + reader));
    }
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
