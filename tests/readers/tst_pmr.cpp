/*
 * Exercises the PMR readers on bytes built by PmrWriter. readPmrData turns the bytes into a list
 * of PmrEntry, indexPmrEntries files that list under name and stem keys, and readPmrTable builds a
 * table whose entries hold offsets into its data and indexes into its project list. Damaged input
 * must yield the entries read before the damage, a false complete flag and one warning from each
 * reader, and the list and table readers must stop at the same place. The helpers in the anonymous
 * namespace check that the table answers a file name exactly as the index does. The last tests
 * read through a path and through a device whose reads fail.
 */
#include "readers/pmrreader.h"
#include "readers/umid.h"
#include "tests/support/failingfile.h"
#include "tests/support/fixturemobid.h"
#include "tests/support/pmrwriter.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Each _data slot supplies the rows for the slot of the same name, and Qt Test runs that slot once
// per row.
class TestPmr : public QObject
{
    Q_OBJECT

private slots:
    void readsPairsInOrder();
    void damagedFiles_data();
    void damagedFiles();
    void projectLengthOutOfRange_data();
    void projectLengthOutOfRange();
    void projectNameAtEndOfFile_data();
    void projectNameAtEndOfFile();
    void emptyFileNameDropsItsMaster();
    void decodesNames_data();
    void decodesNames();
    void indexesByNameAndStem();
    void tableFindsWhatTheIndexFinds_data();
    void tableFindsWhatTheIndexFinds();
    void readsFromDisk();
    void readErrorIsNotAShorterFile();
};

namespace {

QString text(const QByteArray& id)
{
    return umidToText(id);
}

QByteArray idBytes(quint32 n)
{
    return fixtureMobId(n);
}

// The six entries the look-up tests start from: names alike but for case,
// a dot for a low line, composition, then a leading dot and no extension;
// the project of the last one is `lastProject`.
void addNamesAlike(PmrWriter& writer, const QByteArray& lastProject)
{
    // Entries 1 and 3 share a name key, and entries 1 to 3 share the stem key clip_v1, as
    // indexesByNameAndStem checks.
    writer.addPair(idBytes(1), "Clip.V1.mxf", "One", idBytes(11));
    writer.addPair(idBytes(2), "clip_v1.mxf", "Two", idBytes(12));
    writer.addPair(idBytes(3), "CLIP.V1.MXF", "Three", idBytes(13));
    // The name is UTF-8 with a plain e followed by a combining accent, so the look-up tests find
    // it by its composed form.
    writer.addPair(idBytes(4), "Cafe\xCC\x81.mxf", "Four", idBytes(14));
    writer.addPair(idBytes(5), ".hidden", "Five", idBytes(15));
    writer.addPair(idBytes(6), "noext", lastProject, idBytes(16));
}

// The entry a file of that name takes from the index: by name key, else by stem key.
PmrEntry indexLookUp(const PmrIndex& index, const QString& fileName)
{
    // The name-key list wins, and the stem list is tried only when no entry has that key. Within
    // either list the first, earliest-read entry is taken, and an unmatched name gives a default
    // PmrEntry with empty fields.
    const QString key = pmrNameKey(fileName);
    const QList<PmrEntry> byName = index.byName.value(key);
    if (!byName.isEmpty())
        return byName.first();
    return index.byStem.value(pmrStemKey(key)).value(0);
}

// The same from the table, in the index's texts.
PmrEntry tableLookUp(const PmrTable& table, const QString& fileName)
{
    const PmrTable::Entry* entry = findPmrEntry(table, fileName);
    if (!entry)
        return PmrEntry();
    // The table entry holds byte offsets of its ids into table.data rather than texts, so they are
    // turned to text here to compare with the index.
    const uchar* data = reinterpret_cast<const uchar*>(table.data.constData());
    PmrEntry found;
    found.fileMobId = umidToText(data + entry->fileMobId);
    // A negative master offset marks an entry whose master record was never read, which leaves
    // masterMobId empty, as the index does.
    if (entry->masterMobId >= 0)
        found.masterMobId = umidToText(data + entry->masterMobId);
    // project is an index into table.projects, not a text.
    found.projectName = table.projects.at(entry->project);
    return found;
}

} // namespace

void TestPmr::readsPairsInOrder()
{
    PmrWriter writer;
    writer.addPair(idBytes(1), "A01.mxf", "Feature", idBytes(101));
    writer.addPair(idBytes(2), "A02.mxf", "", idBytes(102));
    writer.addPair(idBytes(3), "A03.mxf", "Promo", idBytes(103));
    bool complete = false;
    // The name passed in only labels warnings; every pair here is whole, so complete comes back
    // true.
    const QList<PmrEntry> entries = readPmrData(writer.data(), "mem.pmr", &complete);
    QVERIFY(complete);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].fileMobId, text(idBytes(1)));
    QCOMPARE(entries[0].masterMobId, text(idBytes(101)));
    QCOMPARE(entries[0].fileName, QStringLiteral("A01.mxf"));
    QCOMPARE(entries[0].projectName, QStringLiteral("Feature"));
    // An empty project field gives an empty project name, and the pair is still kept.
    QCOMPARE(entries[1].projectName, QString());
    QCOMPARE(entries[1].masterMobId, text(idBytes(102)));
    QCOMPARE(entries[2].fileName, QStringLiteral("A03.mxf"));
    QCOMPARE(entries[2].fileMobId.size(), 67);
}

void TestPmr::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("warning");

    // pair1 is a file record followed by its master record, the two records that make up one pair.
    const QByteArray pair1 = PmrWriter::fileRecord(idBytes(1), "A01.mxf", "P") + PmrWriter::masterRecord(idBytes(9));
    const QByteArray file2 = PmrWriter::fileRecord(idBytes(2), "A02.mxf", "P");

    // A 32-byte id after the 12-byte header gives the 44 bytes of the row name; that passes the
    // size check but holds no whole pair.
    QTest::newRow("44 bytes, one pair announced") << PmrWriter().setPairCount(1).append(idBytes(1)).data() << 0
                                                  << QString("body truncated after 0 entries (header claims 1 pairs)");
    // The default header plus 31 bytes makes the 43 in the warning, so the header takes 12 bytes.
    QTest::newRow("43 bytes") << PmrWriter().append(QByteArray(31, 'x')).data() << 0 << QString("file too small 43");
    QTest::newRow("bad magic") << PmrWriter().setMagic(0x7A8).append(pair1).data() << 0
                               << QString("not a PMR (bad magic) 0x7a8");
    QTest::newRow("version 7") << PmrWriter().setVersion(7).append(pair1).data() << 0
                               << QString("unsupported PMR version 7");
    QTest::newRow("no pairs") << PmrWriter().setPairCount(0).append(pair1).data() << 0
                              << QString("implausible pair count 0");
    // The check rejects 5000001 but accepts the 5000000 of the next row, so the bound is
    // inclusive.
    QTest::newRow("too many pairs") << PmrWriter().setPairCount(5000001).append(pair1).data() << 0
                                    << QString("implausible pair count 5000001");
    // The count passes, and the one pair that is present is still returned before the truncation
    // warning.
    QTest::newRow("five million pairs announced, one present")
        << PmrWriter().setPairCount(5000000).append(pair1).data() << 1
        << QString("body truncated after 1 entries (header claims 5000000 pairs)");
    // Record indexes count file and master records alike, so after pair1 (records 0 and 1) the 40
    // bytes of z are record 2.
    QTest::newRow("third record without prefix")
        << PmrWriter().setPairCount(2).append(pair1).append(QByteArray(40, 'z')).data() << 1
        << QString("record 2 lacks the Avid MOB prefix; bailing on");
    // The file record before the bad master still becomes an entry.
    QTest::newRow("master without prefix") << PmrWriter()
                                                  .setPairCount(1)
                                                  .append(PmrWriter::fileRecord(idBytes(1), "A01.mxf", "P"))
                                                  .append(QByteArray(36, '\x01'))
                                                  .data()
                                           << 1 << QString("record 1 lacks the Avid MOB prefix; bailing on");
    // The u16 after the id is the name length. Both 0 here and 1024 below are taken as MASTER
    // flags in a FILE slot, and reading stops.
    QTest::newRow("name length 0")
        << PmrWriter().setPairCount(1).append(idBytes(1) + PmrWriter::u16(0) + QByteArray(20, '\0')).data() << 0
        << QString("expected FILE record at index 0 but first u16 = 0 looks like MASTER flags; bailing on");
    QTest::newRow("name length 1024")
        << PmrWriter()
               .setPairCount(2)
               .append(pair1)
               .append(idBytes(2) + PmrWriter::u16(1024) + QByteArray(1100, 'a'))
               .data()
        << 1 << QString("expected FILE record at index 2 but first u16 = 1024 looks like MASTER flags; bailing on");
    // A name length of 40 with only five bytes left reads as truncation, not as a bad record.
    QTest::newRow("name runs past the end")
        << PmrWriter().setPairCount(2).append(pair1).append(idBytes(2) + PmrWriter::u16(40) + "short").data() << 1
        << QString("body truncated after 1 entries (header claims 2 pairs)");
    // Only one byte of the two-byte project length is present.
    QTest::newRow("project length field cut off")
        << PmrWriter().setPairCount(2).append(pair1).append(idBytes(2) + PmrWriter::u16(7) + "A02.mxf\x05").data() << 1
        << QString("body truncated after 1 entries (header claims 2 pairs)");
    // A file record without its master still counts as an entry, yet the file is reported
    // incomplete.
    QTest::newRow("last master missing") << PmrWriter().setPairCount(2).append(pair1).append(file2).data() << 2
                                         << QString("body truncated after 2 entries (header claims 2 pairs)");
}

void TestPmr::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, entries);
    QFETCH(QString, warning);
    // Registered twice because readPmrData and readPmrTable each give the warning once; the
    // pattern is anchored only at the start, so text after it may vary.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(warning)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(warning)));
    // The flag starts true, so the false checked below must come from the reader.
    bool complete = true;
    const QList<PmrEntry> read = readPmrData(bytes, "bad.pmr", &complete);
    QVERIFY(!complete);
    QCOMPARE(read.size(), entries);
    // The table reads as far, with the same warning.
    complete = true;
    const PmrTable table = readPmrTable(bytes, "bad.pmr", &complete);
    QVERIFY(!complete);
    // Cast so that both sides of QCOMPARE have the same type.
    QCOMPARE(qsizetype(table.entries.size()), entries);
    for (const PmrEntry& entry : read)
        QCOMPARE(tableLookUp(table, entry.fileName).fileMobId, entry.fileMobId);
    // Every row that keeps an entry begins with the same file record, A01.mxf with id 1.
    if (entries > 0) {
        QCOMPARE(read[0].fileName, QStringLiteral("A01.mxf"));
        QCOMPARE(read[0].fileMobId, text(idBytes(1)));
    }
}

void TestPmr::projectLengthOutOfRange_data()
{
    QTest::addColumn<quint16>("projectLength");
    QTest::newRow("zero") << quint16(0);
    QTest::newRow("1024") << quint16(1024);
    QTest::newRow("65535") << quint16(65535);
}

// The reader goes on right after the length field, so the next record is
// read from there.
void TestPmr::projectLengthOutOfRange()
{
    QFETCH(quint16, projectLength);
    PmrWriter writer;
    writer.setPairCount(2);
    // The file record ends with a project length and no project bytes, so its master follows
    // straight after the length field.
    writer.append(idBytes(1) + PmrWriter::u16(7) + "A01.mxf" + PmrWriter::u16(projectLength));
    writer.addMaster(idBytes(11));
    writer.addPair(idBytes(2), "A02.mxf", "Promo", idBytes(12));
    bool complete = false;
    const QList<PmrEntry> entries = readPmrData(writer.data(), "p.pmr", &complete);
    // The bad length neither stops reading nor marks the file incomplete, and the second pair is
    // read whole.
    QVERIFY(complete);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].projectName, QString());
    QCOMPARE(entries[0].masterMobId, text(idBytes(11)));
    QCOMPARE(entries[1].projectName, QStringLiteral("Promo"));
}

void TestPmr::projectNameAtEndOfFile_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("projectName");
    // A record ending exactly at the last byte keeps its project. One byte short, the project is
    // dropped, but the file record still becomes an entry.
    QTest::newRow("ends at the last byte") << 0 << QStringLiteral("Promo");
    QTest::newRow("one byte short") << 1 << QString();
}

// The master that should follow is missing either way.
void TestPmr::projectNameAtEndOfFile()
{
    QFETCH(int, missing);
    QFETCH(QString, projectName);
    QByteArray record = PmrWriter::fileRecord(idBytes(1), "A01.mxf", "Promo");
    record.chop(missing);
    const QByteArray bytes = PmrWriter().setPairCount(1).append(record).data();
    // Only readPmrData runs here, so the warning is expected once.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^body truncated after 1 entries"));
    bool complete = true;
    const QList<PmrEntry> entries = readPmrData(bytes, "end.pmr", &complete);
    QVERIFY(!complete);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].fileName, QStringLiteral("A01.mxf"));
    QCOMPARE(entries[0].projectName, projectName);
    QVERIFY(entries[0].masterMobId.isEmpty());
}

void TestPmr::emptyFileNameDropsItsMaster()
{
    PmrWriter writer;
    // Four zero bytes decode to an empty name, and the pair is dropped with its master instead of
    // being kept nameless. The file still reads as complete.
    writer.addPair(idBytes(1), QByteArray(4, '\0'), "Lost", idBytes(11));
    writer.addPair(idBytes(2), "A02.mxf", "Kept", idBytes(12));
    bool complete = false;
    const QList<PmrEntry> entries = readPmrData(writer.data(), "e.pmr", &complete);
    QVERIFY(complete);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].fileName, QStringLiteral("A02.mxf"));
    QCOMPARE(entries[0].masterMobId, text(idBytes(12)));
}

void TestPmr::decodesNames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // UTF-8 is tried first, and bytes that are not valid UTF-8 are read as Mac Roman.
    QTest::newRow("utf-8") << QByteArray("\xC3\xA9") << QStringLiteral("\u00E9");
    QTest::newRow("mac roman") << QByteArray("\x8E") << QStringLiteral("\u00E9");
    QTest::newRow("mac roman euro") << QByteArray("\xDB 5") << QStringLiteral("\u20AC 5");
    QTest::newRow("mac roman apple") << QByteArray("\xF0") << QStringLiteral("\uF8FF");
    // Bytes 80 to FF in order, as Apple's ROMAN.TXT maps them.
    QByteArray upperHalf;
    for (int b = 0x80; b <= 0xFF; ++b)
        upperHalf += char(b);
    QTest::newRow("mac roman, every byte from 80")
        << upperHalf
        << QString::fromUtf16(
               u"\u00C4\u00C5\u00C7\u00C9\u00D1\u00D6\u00DC\u00E1\u00E0\u00E2\u00E4\u00E3\u00E5\u00E7\u00E9\u00E8"
               u"\u00EA\u00EB\u00ED\u00EC\u00EE\u00EF\u00F1\u00F3\u00F2\u00F4\u00F6\u00F5\u00FA\u00F9\u00FB\u00FC"
               u"\u2020\u00B0\u00A2\u00A3\u00A7\u2022\u00B6\u00DF\u00AE\u00A9\u2122\u00B4\u00A8\u2260\u00C6\u00D8"
               u"\u221E\u00B1\u2264\u2265\u00A5\u00B5\u2202\u2211\u220F\u03C0\u222B\u00AA\u00BA\u03A9\u00E6\u00F8"
               u"\u00BF\u00A1\u00AC\u221A\u0192\u2248\u2206\u00AB\u00BB\u2026\u00A0\u00C0\u00C3\u00D5\u0152\u0153"
               u"\u2013\u2014\u201C\u201D\u2018\u2019\u00F7\u25CA\u00FF\u0178\u2044\u20AC\u2039\u203A\uFB01\uFB02"
               u"\u2021\u00B7\u201A\u201E\u2030\u00C2\u00CA\u00C1\u00CB\u00C8\u00CD\u00CE\u00CF\u00CC\u00D3\u00D4"
               u"\uF8FF\u00D2\u00DA\u00DB\u00D9\u0131\u02C6\u02DC\u00AF\u02D8\u02D9\u02DA\u00B8\u02DD\u02DB\u02C7");
    // A cut-off sequence is not replaced; every byte of the name is read as Mac Roman instead.
    QTest::newRow("incomplete utf-8 falls back") << QByteArray("A\xE2\x82") << QStringLiteral("A\u201A\u00C7");
    // Overlong and surrogate encodings are also refused as UTF-8 and fall back byte by byte.
    QTest::newRow("overlong falls back") << QByteArray("\xC0\xAF") << QStringLiteral("\u00BF\u00D8");
    QTest::newRow("surrogate falls back") << QByteArray("\xED\xA0\x80") << QStringLiteral("\u00CC\u2020\u00C4");
    QTest::newRow("four-byte utf-8") << QByteArray("\xF0\x9F\x8E\xAC") << QStringLiteral("\U0001F3AC");
    // Zero bytes at the start are skipped, and the name ends at the next zero, so CD is lost.
    QTest::newRow("leading zeros skipped") << QByteArray("\0\0AB\0CD", 7) << QStringLiteral("AB");
    QTest::newRow("only zeros") << QByteArray(5, '\0') << QString();
}

void TestPmr::decodesNames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(decodePmrName(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()), expected);

    // The same bytes as a file name inside a file.
    if (expected.isEmpty())
        return;
    PmrWriter writer;
    // The same bytes serve as name and project, so both fields go through the same decoding.
    writer.addPair(idBytes(1), bytes, bytes, idBytes(2));
    // A null complete pointer is accepted.
    const QList<PmrEntry> entries = readPmrData(writer.data(), "n.pmr", nullptr);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].fileName, expected);
    QCOMPARE(entries[0].projectName, expected);
}

void TestPmr::indexesByNameAndStem()
{
    PmrWriter writer;
    addNamesAlike(writer, "Six");
    const PmrIndex index = indexPmrEntries(readPmrData(writer.data(), "i.pmr", nullptr));

    // Name keys ignore case, so Clip.V1.mxf and CLIP.V1.MXF share clip.v1.mxf, listed in file
    // order.
    const QList<PmrEntry> sameName = index.byName.value("clip.v1.mxf");
    QCOMPARE(sameName.size(), 2);
    QCOMPARE(sameName[0].projectName, QStringLiteral("One"));
    QCOMPARE(sameName[1].projectName, QStringLiteral("Three"));

    // A stem key drops the extension and turns the remaining dots into low lines, so clip.v1.mxf
    // becomes clip_v1 and meets clip_v1.mxf.
    const QList<PmrEntry> stem = index.byStem.value("clip_v1");
    QCOMPARE(stem.size(), 3);
    QCOMPARE(stem[0].projectName, QStringLiteral("One"));
    QCOMPARE(stem[1].projectName, QStringLiteral("Two"));
    QCOMPARE(stem[2].projectName, QStringLiteral("Three"));

    QCOMPARE(index.byName.value(QStringLiteral("caf\u00E9.mxf")).size(), 1);
    QCOMPARE(index.byStem.value(QStringLiteral("caf\u00E9")).size(), 1);
    // A leading dot is not taken as an extension: .hidden keeps its whole name, and the dot
    // becomes a low line.
    QCOMPARE(index.byStem.value("_hidden").value(0).projectName, QStringLiteral("Five"));
    QCOMPARE(index.byStem.value("noext").value(0).projectName, QStringLiteral("Six"));
    // Six entries, two of which share a name key, leave five keys.
    QCOMPARE(index.byName.size(), 5);
}

void TestPmr::tableFindsWhatTheIndexFinds_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("same name") << QStringLiteral("Clip.V1.mxf");
    // Both entries under clip.v1.mxf match, and both look-ups must pick the earlier one.
    QTest::newRow("other case, two entries") << QStringLiteral("clip.v1.MXF");
    // No name matches, so the stem clip_v1 is used.
    QTest::newRow("stem, dot for low line") << QStringLiteral("Clip.v1.mov");
    QTest::newRow("stem, low line for dot") << QStringLiteral("CLIP_V1.wav");
    QTest::newRow("decomposed on disk, composed entry") << QStringLiteral("Cafe\u0301.mxf");
    QTest::newRow("composed on disk, decomposed entry") << QStringLiteral("CAF\u00C9.MXF");
    QTest::newRow("composed stem") << QStringLiteral("caf\u00E9.aif");
    QTest::newRow("leading dot") << QStringLiteral(".HIDDEN");
    QTest::newRow("leading dot, other extension") << QStringLiteral(".hidden.mxf");
    QTest::newRow("no extension") << QStringLiteral("NoExt");
    QTest::newRow("mac roman entry") << QStringLiteral("\u00E9t\u00E9.mxf");
    QTest::newRow("upper-case non-ASCII") << QStringLiteral("\u00C9T\u00C9.MXF");
    // Found by name, this entry has no master, so the table's negative offset must match the
    // index's empty text.
    QTest::newRow("entry without master") << QStringLiteral("last.mxf");
    QTest::newRow("unlisted") << QStringLiteral("Other.mxf");
    // Empty and unlisted names must come back empty from both look-ups.
    QTest::newRow("empty entry name is no entry") << QString();
    QTest::newRow("dots only") << QStringLiteral("..");
}

void TestPmr::tableFindsWhatTheIndexFinds()
{
    QFETCH(QString, fileName);
    PmrWriter writer;
    addNamesAlike(writer, "");
    // Name and project are Mac Roman bytes, found by their decoded text.
    writer.addPair(idBytes(7), "\x8Et\x8E.mxf", "Proj\x8E", idBytes(17));
    // Three zero bytes decode empty, so this pair is dropped.
    writer.addPair(idBytes(8), QByteArray(3, '\0'), "Lost", idBytes(18));
    writer.addPair(idBytes(9), "_.mxf", "Nine", idBytes(19));
    writer.addPair(idBytes(10), "One", "One", idBytes(20));
    writer.addFile(idBytes(21), "last.mxf", "Last");
    // Ten pairs and a lone file are announced as 11 pairs. Dropping pair 8 leaves entries 1 to 7,
    // 9, 10 and last.mxf, the 10 of the warning.
    const QByteArray bytes = writer.setPairCount(11).data();
    // One warning from each reader.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^body truncated after 10 entries"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^body truncated after 10 entries"));
    bool indexComplete = true;
    bool tableComplete = true;
    const PmrIndex index = indexPmrEntries(readPmrData(bytes, "t.pmr", &indexComplete));
    const PmrTable table = readPmrTable(bytes, "t.pmr", &tableComplete);
    // Both readers must agree on completeness and on the number of name keys.
    QCOMPARE(tableComplete, indexComplete);
    QCOMPARE(table.byName.size(), index.byName.size());

    const PmrEntry expected = indexLookUp(index, fileName);
    const PmrEntry found = tableLookUp(table, fileName);
    QCOMPARE(found.fileMobId, expected.fileMobId);
    QCOMPARE(found.masterMobId, expected.masterMobId);
    QCOMPARE(found.projectName, expected.projectName);
    // QString equality treats null and empty alike, so whether each is null is compared on its
    // own.
    QCOMPARE(found.projectName.isNull(), expected.projectName.isNull());
}

void TestPmr::readsFromDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("msmFMID.pmr");
    PmrWriter writer;
    writer.addPair(idBytes(1), "A01.mxf", "Feature", idBytes(101));
    QVERIFY(writer.writeFile(path));
    bool complete = false;
    // loadPmrIndex reads the path and builds the index, and the look-up uses the lower-cased name
    // key.
    const PmrIndex index = loadPmrIndex(path, &complete);
    QVERIFY(complete);
    QCOMPARE(index.byName.value("a01.mxf").value(0).masterMobId, text(idBytes(101)));
    complete = false;
    const PmrTable table = loadPmrTable(path, &complete);
    QVERIFY(complete);
    // The table look-up takes the file name in any case and keys it itself.
    QCOMPARE(tableLookUp(table, "A01.MXF").masterMobId, text(idBytes(101)));
    QCOMPARE(tableLookUp(table, "A01.MXF").projectName, QStringLiteral("Feature"));

    const QString missing = dir.filePath("absent.pmr");
    // The warning quotes the path it failed to open.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open \"" + QRegularExpression::escape(missing)));
    complete = true;
    // A missing file yields no entries and an incomplete flag.
    QVERIFY(readPmrFile(missing, &complete).isEmpty());
    QVERIFY(!complete);
}

QTEST_GUILESS_MAIN(TestPmr)
#include "tst_pmr.moc"

void TestPmr::readErrorIsNotAShorterFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("msmFMID.pmr");
    PmrWriter writer;
    // Forty pairs make the file large enough that its first half holds whole pairs.
    for (quint32 i = 1; i <= 40; ++i)
        writer.addPair(idBytes(i), "A" + QByteArray::number(i) + ".mxf", "Feature", idBytes(100 + i));
    QVERIFY(writer.writeFile(path));

    // FailingFile gets half the written size. The read error must yield no entries at all rather
    // than the pairs read before it.
    FailingFile file(path, writer.data().size() / 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot read .*msmFMID.pmr.* \"Input/output error\"$"));
    bool complete = true;
    const QList<PmrEntry> entries = readPmrFile(file, path, &complete);
    QVERIFY(!complete);
    QVERIFY(entries.isEmpty());

    // The same file read to its end is whole.
    FailingFile whole(path, writer.data().size());
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // complete was left false above, so true here comes from this read.
    QCOMPARE(readPmrFile(whole, path, &complete).size(), 40);
    QVERIFY(complete);
}
