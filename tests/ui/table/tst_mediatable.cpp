/*
 * Tests the media table end to end. MediaTableModel turns MediaFile records into thirteen columns.
 * MediaFilterProxy filters them by category, project, bin mobs and search text, and sorts them.
 * MediaTableView keeps a selection across changes to both. The helpers in the anonymous namespace
 * restate the search and sort rules directly on the records (searchRule, referenceLess), so each
 * test compares what the proxy shows with what those rules admit or order. A typical test builds a
 * model with setFiles, attaches a proxy with setSourceModel, changes the sort, filters or rows,
 * and reads the shown source rows back through mapToSource; tables of at least
 * MediaFilterProxy::backgroundRowCount rows are ranked in the background, so those tests wait on
 * sortApplied or isSorted.
 */
#include <QtTest>

#include <QSignalSpy>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <cmath>

#include "core/mediafile.h"
#include "tests/support/mediafilegenerator.h"
#include "ui/table/filtercategory.h"
#include "ui/table/mediafilterproxy.h"
#include "ui/table/mediatablemodel.h"
#include "ui/table/mediatableview.h"
#include "ui/table/rowremoval.h"

namespace {

// Builds a minimal record whose file name and path come from the name alone, so distinct names
// give distinct paths for removeFilesByPath. Every other field keeps its default: kind 0, which
// the model shows as Video, and the default type, shown as Media.
MediaFile file(const QString& name)
{
    MediaFile f;
    f.clipName = name;
    f.fileName = name + QStringLiteral(".mxf");
    f.filePath = QStringLiteral("/media/Avid MediaFiles/MXF/1/") + f.fileName;
    return f;
}

// Source rows in the proxy's order.
QList<int> proxyOrder(const QAbstractProxyModel& proxy)
{
    // Maps column 0 of each proxy row back to its source row, so the list holds source rows in
    // displayed order. A proxy with no rows, including one without a usable source, gives an empty
    // list.
    QList<int> rows;
    for (int r = 0; r < proxy.rowCount(); ++r)
        rows << proxy.mapToSource(proxy.index(r, 0)).row();
    return rows;
}

QStringList visibleClipNames(const MediaFilterProxy& proxy, const MediaTableModel& model)
{
    // Reads each clip name from the model's record by source row rather than through the proxy's
    // data(), so the names come straight from the records in the order shown.
    QStringList names;
    for (const int row : proxyOrder(proxy))
        names << model.fileAt(row).clipName;
    return names;
}

// The reference search rule. A record matches when any of seven fields, normalized by the same
// normalizeForSearch the proxy uses, contains the normalized key case-insensitively. File path,
// umid, mob ids and the raw codec label are not among the fields, and the searchFilter rows expect
// those not to be searched.
bool searchRule(const MediaFile& f, const QString& text)
{
    // The key is normalized once. QString::contains with an empty key returns true, so an empty
    // key admits every record, matching the "empty shows all" row.
    const QString key = normalizeForSearch(text);
    // Pointers walk the fields without copying them. The first field that contains the key ends
    // the loop, so later fields are not normalized for that record.
    for (const QString* field : {&f.clipName, &f.project, &f.bin, &f.folder, &f.codec, &f.volumeName, &f.fileName}) {
        if (normalizeForSearch(*field).contains(key, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The proxy's rows after setting the search text are exactly the rows the rule admits.
bool searchShowsRuleRows(MediaFilterProxy& proxy, const QList<MediaFile>& files, const QString& key)
{
    // The search is applied first. The rule's rows are then collected in source order, and the
    // proxy's rows are sorted before the comparison, so whatever sort the proxy holds does not
    // affect the result.
    proxy.setSearchText(key);
    QList<int> expected;
    for (int row = 0; row < files.size(); ++row) {
        if (searchRule(files.at(row), key))
            expected << row;
    }
    QList<int> visible = proxyOrder(proxy);
    std::sort(visible.begin(), visible.end());
    // On a mismatch only the two row counts are logged. The caller's QVERIFY2 message names the
    // key, so a failure shows both.
    if (visible != expected)
        qWarning("search \"%s\": %lld rows, expected %lld", qPrintable(key), qlonglong(visible.size()),
                 qlonglong(expected.size()));
    return visible == expected;
}

bool textLess(const QString& a, const QString& b)
{
    // Case-insensitive QString::compare, so "Alpha" and "alpha" compare equal. A stable sort then
    // keeps such rows in table order, which sortOrder's clip-name row relies on.
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// The column ordering written out on the records, to check the proxy against.
bool referenceLess(int column, const MediaFile& l, const MediaFile& r, bool rawHex)
{
    // Strict less-than per column on the records. Callers use it both ways: to check order (a
    // later row must not be less than an earlier one) and to find ties (neither is less), where a
    // stable sort must keep source order.
    switch (column) {
    case 0:
        return textLess(l.clipName, r.clipName);
    case 1:
        return textLess(l.fileName, r.fileName);
    case 2:
        return textLess(l.project, r.project);
    case 3:
        return textLess(l.bin, r.bin);
    case 4:
        // Only audio (kind 1) sorts before a different kind. Video (0) and unread (-1) therefore
        // compare equal to each other, and both come after audio.
        return l.kind != r.kind && l.kind == 1;
    case 5: {
        // With rawHex set, a record with a non-empty label sorts by the label and one without
        // falls back to its codec name, as the displayed column does. For example, labels "060E"
        // and "FF00" around the name "DNxHD" sort as 060E, DNxHD, FF00.
        const QString& a = rawHex && !l.codecLabelHex.isEmpty() ? l.codecLabelHex : l.codec;
        const QString& b = rawHex && !r.codecLabelHex.isEmpty() ? r.codecLabelHex : r.codec;
        return textLess(a, b);
    }
    case 6: {
        // Width first, then height, then the text itself. Unparsable values give 0x0 and so sort
        // ahead of real sizes. "" and "1920X1080" both parse to 0x0, so text order puts "" first.
        const QSize a = parseResolution(l.resolution);
        const QSize b = parseResolution(r.resolution);
        if (a.width() != b.width())
            return a.width() < b.width();
        if (a.height() != b.height())
            return a.height() < b.height();
        return textLess(l.resolution, r.resolution);
    }
    case 7: {
        const double a = l.frameRate.toDouble();
        const double b = r.frameRate.toDouble();
        // A NaN rate is neither less than nor greater than anything, so it ties with every row.
        // That is why sortMatchesTheColumnRules skips its stability test for pairs that involve
        // one.
        if (std::isnan(a) || std::isnan(b))
            return false;
        if (a != b)
            return a < b;
        return textLess(l.frameRate, r.frameRate);
    }
    case 8: {
        // Seconds come from durationSeconds, so rates in the frame-rate text count as the model
        // counts them. Equal lengths put audio first: 480 frames at 24 and 500 frames at 25 are
        // both 20 s, and the audio one leads.
        const double a = durationSeconds(l);
        const double b = durationSeconds(r);
        if (a != b)
            return a < b;
        return l.kind == 1 && r.kind == 0;
    }
    case 9:
        // Bytes are compared as 64-bit values, not the rounded megabytes the column displays.
        return l.sizeBytes < r.sizeBytes;
    case 10:
        return textLess(l.volumePath, r.volumePath);
    case 11:
        // Undated (invalid) values sort before every valid date. QDateTime's operator< compares
        // instants, so offsets count: 12:00 at +02:00 comes before 11:00 UTC.
        if (!l.created.isValid())
            return r.created.isValid();
        if (!r.created.isValid())
            return false;
        return l.created < r.created;
    case 12:
        // Type 0, shown as Media, sorts before any other type.
        return l.type != r.type && l.type == 0;
    }
    // A column outside 0..12 makes every pair compare equal.
    return false;
}

// Texts whose case folding is out of the ordinary, spread over generated records.
QList<MediaFile> unusualTable(int count)
{
    // Starts from generated records and overwrites fields of every seventh row with texts whose
    // case folding or normalization is unusual. These are sharp s against SS, the Kelvin sign,
    // Greek sigma forms, dotted capital I, a supplementary-plane letter pair, a fullwidth letter
    // and decomposed against precomposed é, plus an empty string, "nan" and resolution-like texts.
    QList<MediaFile> files = generateMediaFiles(count, 11);
    const QStringList odd = {QStringLiteral("Stra\u00dfe"),
                             QStringLiteral("STRASSE"),
                             QStringLiteral("\u212Aelvin"),
                             QStringLiteral("kelvin"),
                             QStringLiteral("\u03a3\u03bf\u03c2"),
                             QStringLiteral("\u03c3\u03bf\u03c3"),
                             QStringLiteral("\u0130stanbul"),
                             QStringLiteral("istanbul"),
                             QStringLiteral("\U00010400x"),
                             QStringLiteral("\U00010428X"),
                             QStringLiteral("\uff21bc"),
                             QStringLiteral("e\u0301t\u00e9"),
                             QStringLiteral("\u00e9t\u00e9"),
                             QStringLiteral("zz\u00e9"),
                             QStringLiteral("ZZE"),
                             QString(),
                             QStringLiteral("nan"),
                             QStringLiteral("25.0"),
                             QStringLiteral("1920X1080"),
                             QStringLiteral("x720")};
    // Row i = 7k gets text k mod 20 in field group k mod 5. Row 7 puts text 1 in bin and frame
    // rate, and row 14 puts text 2 in project and resolution. Text 16, "nan", reaches a frame rate
    // at row 112, giving the sort tests a NaN rate.
    for (int i = 0; i < files.size(); i += 7) {
        MediaFile& f = files[i];
        const QString& t = odd.at((i / 7) % odd.size());
        switch ((i / 7) % 5) {
        case 0:
            f.clipName = t;
            break;
        case 1:
            f.bin = t;
            f.frameRate = t;
            break;
        case 2:
            f.project = t;
            f.resolution = t;
            break;
        case 3:
            f.volumePath = t;
            f.codec = t;
            break;
        default:
            f.fileName = t;
            f.volumeName = t;
            break;
        }
    }
    return files;
}

} // namespace

// QtTest runs each private slot in turn. A slot with a matching _data slot runs once per data row
// and reads that row with QFETCH.
class TestMediaTable : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so the media metatypes are registered before any data table
    // or signal spy uses them.
    void initTestCase() { registerMediaMetaTypes(); }

    // The row caches' part of a removal: new numbers, entries kept in order,
    // a cache of another row count dropped whole.
    void rowsAfterRemoval()
    {
        // Rows 0 and 3 are marked gone. The survivors are renumbered in order, so old rows map to
        // {-1, 0, 1, -1, 2}, with -1 for a removed row.
        const std::vector<bool> gone{true, false, false, true, false};
        QCOMPARE(rowNumbersAfterRemoval(gone), (std::vector<int>{-1, 0, 1, -1, 2}));
        // An empty mask gives an empty mapping, not an error.
        QCOMPARE(rowNumbersAfterRemoval({}), std::vector<int>());
        std::vector<int> ranks{5, 6, 7, 8, 9};
        // dropRemovedRows keeps the entries at unremoved positions in order: from {5,6,7,8,9},
        // positions 0 and 3 go, leaving {6,7,9}. It returns true because the cache had the mask's
        // size.
        QVERIFY(dropRemovedRows(ranks, gone));
        QCOMPARE(ranks, (std::vector<int>{6, 7, 9}));
        std::vector<bool> hits{true, true, false, false, true};
        // The same works for a vector<bool>: {true,true,false,false,true} minus positions 0 and 3
        // is {true,false,true}.
        QVERIFY(dropRemovedRows(hits, gone));
        QCOMPARE(hits, (std::vector<bool>{true, false, true}));
        std::vector<int> stale{1, 2};
        // A two-entry cache cannot belong to a five-row table, so it is emptied whole and the call
        // returns false.
        QVERIFY(!dropRemovedRows(stale, gone));
        QVERIFY(stale.empty());
    }

    void durationText_data();
    void durationText();
    void headers();
    void displayAndUserRoles();
    void projectToolTip_data();
    void projectToolTip();
    void invalidIndexes();
    void rawHexMode();
    void fileAtOutOfRange();
    void removeFilesByPath();
    void removingManyRowsResetsOnce();
    void removingFromALargeTable_data();
    void removingFromALargeTable();
    void proxyAcrossScatteredRemoval_data();
    void proxyAcrossScatteredRemoval();
    void helpers();
    void matchesCategory_data();
    void matchesCategory();
    void categoryCountsInOnePass();
    void categoryFilter_data();
    void categoryFilter();
    void projectAndBinFilters();
    void searchFilter_data();
    void searchFilter();
    void searchMatchesTheFieldRule();
    void randomTextsMatchTheRules();
    void combinedFilters();
    void otherSourceModel();
    void sortOrder_data();
    void sortOrder();
    void sortMatchesTheColumnRules_data();
    void sortMatchesTheColumnRules();
    void sortKeptAcrossFilterChanges();
    void sortFollowsModelChanges();
    void visibleTotals();
    void viewAcrossFilterChanges();
    void largeTableSortsBehindTheView();
    void largeTableTabsFollowTheRecords();
    void largeTableShowsEveryCategory();
    void tableViewRemembersItsSelection();
};

void TestMediaTable::durationText_data()
{
    // Rows cover drop-frame and plain timecode and every case that yields no text. At 30 fps,
    // drop-frame skips frame numbers 0 and 1 at each minute not divisible by ten. Ten minutes
    // therefore hold 18000 − 9·2 = 17982 frames.
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("expected");

    // 1800 frames is one nominal minute, but numbers ;00 and ;01 of minute one are skipped, so the
    // label reads 00;01;00;02. Semicolons mark drop-frame.
    QTest::newRow("df30 one minute") << qint64(1800) << 30 << "29.97" << true << "00;01;00;02";
    // One frame earlier lands just before the skip, at 00;00;59;29.
    QTest::newRow("df30 just before") << qint64(1799) << 30 << "29.97" << true << "00;00;59;29";
    QTest::newRow("df30 ten minutes") << qint64(17982) << 30 << "29.97" << true << "00;10;00;00";
    // Six ten-minute blocks of 17982 frames make exactly one hour, since the tenth minute of each
    // block skips nothing.
    QTest::newRow("df30 one hour") << qint64(6 * 17982) << 30 << "29.97" << true << "01;00;00;00";
    // At 60 fps the skip is four numbers per minute. 3600 frames therefore reads ;04, and ten
    // minutes hold 36000 − 36 = 35964 = 2·17982 frames.
    QTest::newRow("df60 one minute") << qint64(3600) << 60 << "59.94" << true << "00;01;00;04";
    QTest::newRow("df60 ten minutes") << qint64(2 * 17982) << 60 << "59.94" << true << "00;10;00;00";
    // The drop flag is ignored at 24 fps. 1800 frames is 75 s, written with colons as 00:01:15:00.
    QTest::newRow("drop flag at 24 counts plainly") << qint64(1800) << 24 << "24" << true << "00:01:15:00";
    // 90000 frames / 25 = 3600 s, exactly one hour.
    QTest::newRow("25 one hour") << qint64(90000) << 25 << "25" << false << "01:00:00:00";
    // 9000000 / 25 = 360000 s = 100 hours. The hour field widens to three digits instead of
    // wrapping.
    QTest::newRow("hours never cut") << qint64(9000000) << 25 << "25" << false << "100:00:00:00";
    // With fpsRounded 0 the rate comes from the frame-rate text: 23.976 rounds to 24, so 24 frames
    // is one second.
    QTest::newRow("rate from text") << qint64(24) << 0 << "23.976" << false << "00:00:01:00";
    // A non-numeric rate text and an out-of-range one both give empty text rather than a timecode.
    QTest::newRow("rate text not a number") << qint64(24) << 0 << "fast" << false << "";
    QTest::newRow("rate text too large") << qint64(24) << 0 << "1000" << false << "";
    // 2.5 rounds half up to 3 fps, so 3 frames is one second.
    QTest::newRow("rate text rounds half up") << qint64(3) << 0 << "2.5" << false << "00:00:01:00";
    // Zero frames, negative frames and a missing rate all show empty.
    QTest::newRow("no frames") << qint64(0) << 25 << "25" << false << "";
    QTest::newRow("negative frames") << qint64(-5) << 25 << "25" << false << "";
    QTest::newRow("no rate") << qint64(100) << 0 << "" << false << "";
}

void TestMediaTable::durationText()
{
    QFETCH(qint64, frames);
    QFETCH(int, fps);
    QFETCH(QString, frameRate);
    QFETCH(bool, drop);
    QFETCH(QString, expected);
    MediaFile f;
    f.durationFrames = frames;
    f.fpsRounded = fps;
    f.frameRate = frameRate;
    f.dropFrame = drop;
    // Both the record's own formatter and the model's column 8 are checked, so the column shows
    // exactly the text the record formats.
    QCOMPARE(f.durationText(), expected);

    MediaTableModel model;
    model.setFiles({f});
    QCOMPARE(model.data(model.index(0, 8)).toString(), expected);
}

void TestMediaTable::headers()
{
    MediaTableModel model;
    // Thirteen columns. The horizontal header gives text for each one, and nothing past column 12,
    // nothing for the vertical header and nothing for the decoration role.
    QCOMPARE(model.columnCount(), 13);
    const QStringList expected = {"Clip Name", "Filename", "Project",   "Bin",    "Kind",         "Codec", "Resolution",
                                  "FPS",       "Duration", "Size (MB)", "Volume", "Date Created", "Type"};
    for (int c = 0; c < 13; ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), expected.at(c));
    QVERIFY(!model.headerData(13, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());

    // Only Bin, Volume and Date Created carry header tooltips. The loop below checks that the
    // other ten columns return an invalid QVariant, not an empty string.
    QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("The bin this clip was originally imported into."));
    QCOMPARE(model.headerData(10, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("The filepath for this clip."));
    QCOMPARE(model.headerData(11, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("Blank when the file system doesn't record a creation date."));
    for (const int c : {0, 1, 2, 4, 5, 6, 7, 8, 9, 12})
        QVERIFY(!model.headerData(c, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

void TestMediaTable::displayAndUserRoles()
{
    // One fully filled audio record and one undated record of 5000000000 bytes, a size beyond 32
    // bits.
    MediaFile f = file(QStringLiteral("Interview"));
    f.project = QStringLiteral("Harbour");
    f.bin = QStringLiteral("Selects");
    f.kind = 1;
    f.codec = QStringLiteral("PCM");
    f.resolution = QStringLiteral("1920x1080");
    f.frameRate = QStringLiteral("25");
    f.fpsRounded = 25;
    f.durationFrames = 90000;
    f.sizeBytes = 1234567;
    f.volumePath = QStringLiteral("Media1/Avid MediaFiles/MXF/1");
    f.created = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59));
    f.type = 1;
    MediaFile undated = file(QStringLiteral("Undated"));
    undated.sizeBytes = 5000000000;

    MediaTableModel model;
    model.setFiles({f, undated});
    QCOMPARE(model.rowCount(), 2);
    const QStringList expected = {"Interview",
                                  "Interview.mxf",
                                  "Harbour",
                                  "Selects",
                                  "Audio",
                                  "PCM",
                                  "1920x1080",
                                  "25",
                                  "01:00:00:00",
                                  "1.2",
                                  "Media1/Avid MediaFiles/MXF/1",
                                  "2024-03-05 14:07",
                                  "Precompute"};
    for (int c = 0; c < 13; ++c) {
        const QVariant display = model.data(model.index(0, c));
        // Every display value is a QString, including the numeric and date columns.
        QCOMPARE(display.metaType(), QMetaType::fromType<QString>());
        QCOMPARE(display.toString(), expected.at(c));
        // UserRole mirrors the display text in every column except size and date, which carry raw
        // values for sorting.
        if (c != 9 && c != 11)
            QCOMPARE(model.data(model.index(0, c), Qt::UserRole), display);
    }
    // Size is shown in decimal megabytes with one decimal: 1234567 bytes is 1.234567 MB, shown as
    // "1.2". Its UserRole is the exact qint64.
    const QVariant bytes = model.data(model.index(0, 9), Qt::UserRole);
    QCOMPARE(bytes.metaType(), QMetaType::fromType<qint64>());
    QCOMPARE(bytes.toLongLong(), 1234567);
    // The date is shown to the minute ("2024-03-05 14:07", seconds dropped), while UserRole keeps
    // the full QDateTime.
    QCOMPARE(model.data(model.index(0, 11), Qt::UserRole).toDateTime(), f.created);
    // Only size is right-aligned. Duration returns no alignment, leaving the view's default.
    QCOMPARE(model.data(model.index(0, 9), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    QVERIFY(!model.data(model.index(0, 8), Qt::TextAlignmentRole).isValid());
    QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).isValid());

    // Default kind 0 reads Video and the default type reads Media.
    QCOMPARE(model.data(model.index(1, 4)).toString(), QStringLiteral("Video"));
    QCOMPARE(model.data(model.index(1, 12)).toString(), QStringLiteral("Media"));
    // No header said what the file holds: no kind is shown.
    MediaFile unread = file(QStringLiteral("Unread"));
    // Kind -1 marks a file whose header was not read. Both Kind and Type then show empty, even
    // though the type field keeps its default.
    unread.kind = -1;
    model.setFiles({unread});
    QCOMPARE(model.data(model.index(0, 4)).toString(), QString());
    // Nor a type: only the header tells a precompute from media.
    QCOMPARE(model.data(model.index(0, 12)).toString(), QString());
    // The empty type holds for UserRole too, so sorting by type treats the unread file as a blank
    // value.
    QCOMPARE(model.data(model.index(0, 12), Qt::UserRole).toString(), QString());
    model.setFiles({f, undated});
    // The undated row shows an empty date, an empty duration (it has no frames), and 5000000000
    // bytes as "5000.0" MB.
    QCOMPARE(model.data(model.index(1, 11)).toString(), QString());
    QCOMPARE(model.data(model.index(1, 8)).toString(), QString());
    QCOMPARE(model.data(model.index(1, 9)).toString(), QStringLiteral("5000.0"));
    QCOMPARE(model.data(model.index(1, 9), Qt::UserRole).toLongLong(), 5000000000);
    // Cells are read-only.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
}

void TestMediaTable::projectToolTip_data()
{
    QTest::addColumn<int>("dbStatus");
    QTest::addColumn<bool>("noReference");
    QTest::addColumn<QString>("expected");
    // dbStatus 2 yields the unreadable-database message and 1 the no-database message. With 0,
    // only noReference produces text.
    const QString unreadable = QStringLiteral("This folder's Avid database exists but is unreadable (possibly "
                                              "corrupt), so this file's references could not be checked.");
    const QString missing = QStringLiteral("This folder has no Avid databases (msmFMID.pmr / msmMMOB.mdb) "
                                           "\u2014 Avid has never indexed it.");
    const QString noReference = QStringLiteral("No reference in the folder's MDB or PMR databases. Expected in "
                                               "Interplay environments \u2014 the media may still be in use.");
    // The unreadable message takes precedence even when noReference is set.
    QTest::newRow("unreadable wins over no reference") << 2 << true << unreadable;
    QTest::newRow("unreadable") << 2 << false << unreadable;
    QTest::newRow("no databases") << 1 << true << missing;
    QTest::newRow("no reference") << 0 << true << noReference;
    QTest::newRow("none") << 0 << false << QString();
}

void TestMediaTable::projectToolTip()
{
    QFETCH(int, dbStatus);
    QFETCH(bool, noReference);
    QFETCH(QString, expected);
    MediaFile f = file(QStringLiteral("a"));
    f.dbStatus = dbStatus;
    f.noReference = noReference;
    MediaTableModel model;
    model.setFiles({f});
    // The tooltip sits only on the Project column. With nothing to say it is an invalid QVariant,
    // which the first compare checks against the empty expectation.
    const QVariant tip = model.data(model.index(0, 2), Qt::ToolTipRole);
    QCOMPARE(tip.isValid(), !expected.isEmpty());
    QCOMPARE(tip.toString(), expected);
    for (int c = 0; c < 13; ++c) {
        if (c != 2)
            QVERIFY(!model.data(model.index(0, c), Qt::ToolTipRole).isValid());
    }
}

void TestMediaTable::invalidIndexes()
{
    MediaTableModel model;
    // A one-row model: row 1, column 13 and row -1 are out of range and give invalid indexes,
    // while column 12 is the last valid one.
    model.setFiles({file(QStringLiteral("a"))});
    QVERIFY(!model.data(QModelIndex()).isValid());
    QVERIFY(!model.index(1, 0).isValid());
    QVERIFY(!model.index(0, 13).isValid());
    QVERIFY(!model.index(-1, 0).isValid());
    QVERIFY(model.index(0, 12).isValid());
    // An index of another model with a row this one does not have.
    QStandardItemModel other(5, 13);
    // An index from a five-row QStandardItemModel, at a row this table lacks, gets no data rather
    // than a read past the single record.
    QVERIFY(!model.data(other.index(3, 0)).isValid());
}

void TestMediaTable::rawHexMode()
{
    MediaFile labelled = file(QStringLiteral("a"));
    labelled.codec = QStringLiteral("DNxHD 115");
    // The label is used only as text to show. Only whether it is empty matters to the model.
    labelled.codecLabelHex = QStringLiteral("060E2B34040101010E04020102040100");
    MediaFile unlabelled = file(QStringLiteral("b"));
    unlabelled.codec = QStringLiteral("PCM");

    MediaTableModel empty;
    // Switching mode on an empty table changes the flag but emits no dataChanged, since no row
    // needs repainting.
    QSignalSpy emptySpy(&empty, &QAbstractItemModel::dataChanged);
    empty.setCodecAsRawHex(true);
    QVERIFY(empty.codecAsRawHex());
    QCOMPARE(emptySpy.count(), 0);

    MediaTableModel model;
    model.setFiles({labelled, unlabelled, labelled});
    QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
    // Setting the value already in force emits nothing.
    model.setCodecAsRawHex(false);
    QCOMPARE(spy.count(), 0);
    model.setCodecAsRawHex(true);
    // One switch emits a single dataChanged from (0,5) to (last row,5) carrying only DisplayRole,
    // so only the codec column is refreshed.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toModelIndex(), model.index(0, 5));
    QCOMPARE(spy.at(0).at(1).toModelIndex(), model.index(2, 5));
    QCOMPARE(spy.at(0).at(2).value<QList<int>>(), QList<int>{Qt::DisplayRole});
    QCOMPARE(model.data(model.index(0, 5)).toString(), labelled.codecLabelHex);
    // A row without a label keeps showing its codec name in hex mode.
    QCOMPARE(model.data(model.index(1, 5)).toString(), QStringLiteral("PCM"));
    // Repeating true emits nothing, while switching back emits one more signal and restores the
    // names.
    model.setCodecAsRawHex(true);
    QCOMPARE(spy.count(), 1);
    model.setCodecAsRawHex(false);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(model.data(model.index(0, 5)).toString(), QStringLiteral("DNxHD 115"));
}

void TestMediaTable::fileAtOutOfRange()
{
    MediaTableModel model;
    model.setFiles({file(QStringLiteral("a")), file(QStringLiteral("b"))});
    // Row -1 and a row past the end return the same record by reference, with an empty path and
    // zero size.
    const MediaFile& before = model.fileAt(-1);
    const MediaFile& after = model.fileAt(2);
    QCOMPARE(&before, &after);
    QVERIFY(before.filePath.isEmpty());
    QCOMPARE(before.sizeBytes, 0);
    QCOMPARE(model.fileAt(1).clipName, QStringLiteral("b"));
    MediaTableModel other;
    // A second, empty model returns the same address. Out-of-range reads thus share one empty
    // record across models.
    QCOMPARE(&other.fileAt(0), &before);
}

void TestMediaTable::removeFilesByPath()
{
    QList<MediaFile> files;
    // Ten clips whose paths come from file(), so each path names exactly one row.
    for (int i = 0; i < 10; ++i)
        files << file(QStringLiteral("clip%1").arg(i));
    MediaTableModel model;
    model.setFiles(files);
    QSignalSpy about(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // An empty path set emits nothing.
    model.removeFilesByPath({});
    QCOMPARE(about.count(), 0);

    // Rows 0, 1, 4 and 9 plus an unknown path. The unknown path is ignored, and three blocks are
    // removed from the bottom up: {9,9}, {4,4}, then {0,1}. The row numbers in each signal are
    // therefore still valid when it is emitted.
    model.removeFilesByPath({files[0].filePath, files[1].filePath, files[4].filePath, files[9].filePath,
                             QStringLiteral("/not/in/the/table.mxf")});
    QCOMPARE(about.count(), 3);
    QCOMPARE(removed.count(), 3);
    const QList<QPair<int, int>> expected = {{9, 9}, {4, 4}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        // Removals are reported under the invalid root index, as for any flat table.
        QVERIFY(!about.at(i).at(0).toModelIndex().isValid());
        QCOMPARE(about.at(i).at(1).toInt(), expected.at(i).first);
        QCOMPARE(about.at(i).at(2).toInt(), expected.at(i).second);
    }
    QStringList left;
    for (const MediaFile& f : model.files())
        left << f.clipName;
    QCOMPARE(left, QStringList({"clip2", "clip3", "clip5", "clip6", "clip7", "clip8"}));

    // The six remaining rows are contiguous, 0..5, so this takes one more block. That makes four
    // signals in total, and the table ends empty.
    model.removeFilesByPath({files[2].filePath, files[3].filePath, files[5].filePath, files[6].filePath,
                             files[7].filePath, files[8].filePath});
    QCOMPARE(about.count(), 4);
    QCOMPARE(model.rowCount(), 0);
    // Removing a path no longer present emits nothing.
    model.removeFilesByPath({files[2].filePath});
    QCOMPARE(about.count(), 4);
}

void TestMediaTable::removingManyRowsResetsOnce()
{
    const QList<MediaFile> files = generateMediaFiles(300, 17);
    MediaTableModel model;
    model.setFiles(files);
    QSignalSpy about(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    QSet<QString> gone;
    QStringList kept;
    // Rows with i % 3 == 1 stay. The other 200 form 101 separate blocks: {0}, then pairs from
    // {2,3} to {296,297}, then {299}.
    for (int i = 0; i < files.size(); ++i) {
        if (i % 3 == 1)
            kept << files.at(i).filePath;
        else
            gone << files.at(i).filePath;
    }
    model.removeFilesByPath(gone);
    // Those 101 blocks end in a single modelReset with no row signals, and the survivors keep
    // their order.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(about.count(), 0);
    QStringList left;
    for (const MediaFile& f : model.files())
        left << f.filePath;
    QCOMPARE(left, kept);
    // rowsBeingRemoved reports false once the call has returned.
    QVERIFY(!model.rowsBeingRemoved());

    // Up to the limit, scattered rows still go block by block.
    const auto everyOther = [&files](int count) {
        // everyOther(n) names source rows 1, 3, 5 … 2n−1, each a one-row block separated by a kept
        // row.
        QSet<QString> paths;
        for (int i = 0; i < count; ++i)
            paths << files.at(2 * i + 1).filePath;
        return paths;
    };
    model.setFiles(files);
    reset.clear();
    model.removeFilesByPath(everyOther(MediaTableModel::maxRowsRemovedInPlace));
    // Exactly maxRowsRemovedInPlace such blocks go one rowsAboutToBeRemoved each, with no reset.
    QCOMPARE(about.count(), MediaTableModel::maxRowsRemovedInPlace);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.rowCount(), 300 - MediaTableModel::maxRowsRemovedInPlace);
    model.setFiles(files);
    about.clear();
    reset.clear();
    // One block more switches to a single reset and no row signals. The row counts confirm that
    // both paths removed exactly the named rows.
    model.removeFilesByPath(everyOther(MediaTableModel::maxRowsRemovedInPlace + 1));
    QCOMPARE(about.count(), 0);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 300 - MediaTableModel::maxRowsRemovedInPlace - 1);
}

void TestMediaTable::removingFromALargeTable_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("the table's own rows") << false;
    QTest::newRow("rows another list shares") << true;
}

// A table large enough to be gone through in slices keeps exactly the rows not
// named, in their order; a list sharing the rows keeps every record whole.
void TestMediaTable::removingFromALargeTable()
{
    QFETCH(bool, shared);
    // 70000 rows, large enough that the removal goes through the table in slices.
    const QList<MediaFile> files = generateMediaFiles(70000, 23);
    MediaTableModel model;
    {
        QList<MediaFile> own = files;
        // detach() gives own its own copy of the records, so the model's list does not share
        // storage with files, which serves as the reference below.
        own.detach();
        model.setFiles(own);
    }
    // With shared set, holder keeps a second reference to the model's list while rows are removed.
    // The checks at the end require it still to hold all 70000 records unchanged.
    const QList<MediaFile> holder = shared ? model.files() : QList<MediaFile>();

    QSet<QString> gone;
    QList<MediaFile> kept;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Rows with i % 3 == 0 or i % 11 == 5, and the last four, are named. Everything else, in
        // order, forms kept.
        if (i % 3 == 0 || i % 11 == 5 || i >= files.size() - 4)
            gone << files.at(i).filePath;
        else
            kept << files.at(i);
    }
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.removeFilesByPath(gone);
    // Removal on this scale ends in exactly one modelReset.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), int(kept.size()));
    QStringList leftPaths, keptPaths;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        leftPaths << model.fileAt(int(i)).filePath;
        keptPaths << kept.at(i).filePath;
    }
    // Paths must match kept one to one and in order, so no row was dropped, duplicated or moved.
    QCOMPARE(leftPaths, keptPaths);
    // Every 13th kept row is also compared field by field, so records were kept whole and not just
    // their paths.
    for (qsizetype i = 0; i < kept.size(); i += 13) {
        const MediaFile& left = model.fileAt(int(i));
        QCOMPARE(left.clipName, kept.at(i).clipName);
        QCOMPARE(left.sizeBytes, kept.at(i).sizeBytes);
        QCOMPARE(left.created, kept.at(i).created);
    }
    if (shared) {
        QCOMPARE(holder.size(), files.size());
        // Every 97th record that holder shares still matches the original, so the removal left the
        // shared list alone.
        for (qsizetype i = 0; i < files.size(); i += 97) {
            QCOMPARE(holder.at(i).filePath, files.at(i).filePath);
            QCOMPARE(holder.at(i).clipName, files.at(i).clipName);
        }
    }
}

void TestMediaTable::proxyAcrossScatteredRemoval_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("laterSearch");
    // Each row sorts by one column, picks a category and a search, then applies a different later
    // search. The accented key brings é into the filter.
    QTest::newRow("clip name, all, no search") << 0 << 0 << QString() << QStringLiteral("a1");
    QTest::newRow("file name, video, ascii search") << 1 << 1 << QStringLiteral("a1") << QStringLiteral("caf\u00e9");
    QTest::newRow("size, audio, accented search") << 9 << 2 << QStringLiteral("caf\u00e9") << QStringLiteral("A");
    QTest::newRow("duration, all, search on") << 8 << 0 << QStringLiteral("e") << QString();
}

// After many scattered rows are removed in one go, the proxy shows what a
// proxy built afresh on the remaining rows shows, under every later change.
void TestMediaTable::proxyAcrossScatteredRemoval()
{
    QFETCH(int, column);
    QFETCH(int, category);
    QFETCH(QString, search);
    QFETCH(QString, laterSearch);

    MediaTableModel model;
    model.setFiles(generateMediaFiles(900, 31));
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(column, Qt::AscendingOrder);
    proxy.setCategory(category);
    proxy.setSearchText(search);
    // The starting filters must leave rows to compare.
    QVERIFY(proxy.rowCount() > 0);

    QSet<QString> gone;
    // Even rows and rows with i % 7 == 3 are named: 450 even plus 65 odd rows (3, 17 … 899) go,
    // and 385 scattered rows stay.
    for (int i = 0; i < model.rowCount(); ++i) {
        if (i % 2 == 0 || i % 7 == 3)
            gone << model.fileAt(i).filePath;
    }
    model.removeFilesByPath(gone);
    QCOMPARE(model.rowCount(), 900 - int(gone.size()));

    MediaTableModel freshModel;
    // A model and proxy built from scratch on the survivors, with the same sort, category and
    // search, define what the updated proxy must show.
    freshModel.setFiles(model.files());
    MediaFilterProxy fresh;
    fresh.setSourceModel(&freshModel);
    fresh.sort(column, Qt::AscendingOrder);
    fresh.setCategory(category);
    fresh.setSearchText(search);

    const auto shown = [](const MediaFilterProxy& p, const MediaTableModel& m) {
        QStringList paths;
        for (const int row : proxyOrder(p))
            paths << m.fileAt(row).filePath;
        return paths;
    };
    // Both show the same paths in the same order, and no removed path is still shown.
    QCOMPARE(shown(proxy, model), shown(fresh, freshModel));
    for (const QString& path : shown(proxy, model))
        QVERIFY(!gone.contains(path));
    // Totals over the visible rows must agree too, so the proxy's cached sizes followed the
    // removal.
    QCOMPARE(proxy.visibleTotals().bytes, fresh.visibleTotals().bytes);

    proxy.setSearchText(laterSearch);
    fresh.setSearchText(laterSearch);
    QCOMPARE(shown(proxy, model), shown(fresh, freshModel));

    // Then a descending sort by another column (Project, or Clip Name when the test already sorted
    // by Project) and all categories. The last check holds the updated proxy to the search rule
    // directly.
    proxy.sort(column == 0 ? 2 : 0, Qt::DescendingOrder);
    fresh.sort(column == 0 ? 2 : 0, Qt::DescendingOrder);
    proxy.setCategory(0);
    fresh.setCategory(0);
    QCOMPARE(shown(proxy, model), shown(fresh, freshModel));
    QVERIFY(searchShowsRuleRows(proxy, model.files(), laterSearch));
}

void TestMediaTable::helpers()
{
    // parseResolution splits only on a lowercase x, so "1920X1080" parses to 0x0.
    QCOMPARE(parseResolution(QStringLiteral("1920x1080")), QSize(1920, 1080));
    QCOMPARE(parseResolution(QStringLiteral("1920X1080")), QSize(0, 0));
    QCOMPARE(parseResolution(QString()), QSize(0, 0));
    // A missing side reads as 0: "x720" is 0x720 and "1280x" is 1280x0.
    QCOMPARE(parseResolution(QStringLiteral("x720")), QSize(0, 720));
    QCOMPARE(parseResolution(QStringLiteral("1280x")), QSize(1280, 0));
    // A non-numeric width with a second x gives 0x0. A width too large for an int reads as 0 while
    // the height 5 is kept.
    QCOMPARE(parseResolution(QStringLiteral("abcx720x5")), QSize(0, 0));
    QCOMPARE(parseResolution(QStringLiteral("99999999999x5")), QSize(0, 5));

    const QString decomposed = QStringLiteral("Cafe\u0301");
    // Decomposed text is composed: e followed by the combining acute becomes the precomposed é.
    // Plain ASCII and text already composed come back unchanged.
    QCOMPARE(normalizeForSearch(decomposed), QStringLiteral("Caf\u00e9"));
    const QString ascii = QStringLiteral("Plain ASCII");
    QCOMPARE(normalizeForSearch(ascii), ascii);
    QCOMPARE(normalizeForSearch(QStringLiteral("\u00c5ngstr\u00f6m")), QStringLiteral("\u00c5ngstr\u00f6m"));

    MediaFile f;
    f.durationFrames = 50;
    f.fpsRounded = 25;
    // 50 frames at 25 is 2.0 s. With fpsRounded 0, the text 23.976 rounds to 24, giving 50/24 s.
    // An out-of-range rate text or zero frames gives 0.
    QCOMPARE(durationSeconds(f), 2.0);
    f.fpsRounded = 0;
    f.frameRate = QStringLiteral("23.976");
    QCOMPARE(durationSeconds(f), 50.0 / 24.0);
    f.frameRate = QStringLiteral("1000");
    QCOMPARE(durationSeconds(f), 0.0);
    f.frameRate = QStringLiteral("25");
    f.durationFrames = 0;
    QCOMPARE(durationSeconds(f), 0.0);
}

void TestMediaTable::matchesCategory_data()
{
    // Categories: 0 all, 1 video, 2 audio, 3 no reference, 4 no project, 5 no database (status 1
    // or 2), 6 bad umid, 7 non-portable, 8 quarantined.
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("expected");
    // flag names the one field set on an otherwise default (video) record
    QTest::newRow("all") << 0 << "" << true;
    QTest::newRow("video, default") << 1 << "" << true;
    QTest::newRow("video, audio file") << 1 << "audio" << false;
    QTest::newRow("audio") << 2 << "audio" << true;
    QTest::newRow("audio, default") << 2 << "" << false;
    QTest::newRow("no reference") << 3 << "noReference" << true;
    QTest::newRow("no reference, default") << 3 << "" << false;
    QTest::newRow("no project") << 4 << "noProject" << true;
    // A no-reference file does not count as no project, since each flag has its own category.
    QTest::newRow("no project, no reference file") << 4 << "noReference" << false;
    QTest::newRow("no database, status 1") << 5 << "db1" << true;
    QTest::newRow("no database, status 2") << 5 << "db2" << true;
    QTest::newRow("no database, status 0") << 5 << "" << false;
    QTest::newRow("bad umid") << 6 << "badUmid" << true;
    QTest::newRow("non-portable") << 7 << "nonPortable" << true;
    QTest::newRow("quarantined") << 8 << "inQuarantine" << true;
    QTest::newRow("quarantined, default") << 8 << "" << false;
    // Kind -1 belongs to neither video nor audio, but it still belongs to all.
    QTest::newRow("video, kind unknown") << 1 << "unknown" << false;
    QTest::newRow("audio, kind unknown") << 2 << "unknown" << false;
    QTest::newRow("all, kind unknown") << 0 << "unknown" << true;
    // Values outside 0..8 behave as all, whatever the record holds.
    QTest::newRow("9 behaves as all") << 9 << "audio" << true;
    QTest::newRow("-1 behaves as all") << -1 << "" << true;
}

void TestMediaTable::matchesCategory()
{
    QFETCH(int, category);
    QFETCH(QString, flag);
    QFETCH(bool, expected);
    MediaFile f;
    // Only the field that the flag names departs from the default record.
    f.kind = flag == QLatin1String("audio") ? 1 : (flag == QLatin1String("unknown") ? -1 : 0);
    f.noReference = flag == QLatin1String("noReference");
    f.noProject = flag == QLatin1String("noProject");
    f.dbStatus = flag == QLatin1String("db1") ? 1 : (flag == QLatin1String("db2") ? 2 : 0);
    f.badUmid = flag == QLatin1String("badUmid");
    f.nonPortable = flag == QLatin1String("nonPortable");
    f.inQuarantine = flag == QLatin1String("inQuarantine");
    // The leading :: selects the free function, not this test slot of the same name.
    QCOMPARE(::matchesCategory(category, f), expected);
}

void TestMediaTable::categoryCountsInOnePass()
{
    const QList<MediaFile> files = generateMediaFiles(3000, 5);
    // countFilterCategories returns per-category file counts and byte sums in one pass. Each is
    // rebuilt here by a separate matchesCategory pass per category.
    const FilterCategoryCounts counts = countFilterCategories(files);
    for (int c = 0; c < filterCategoryCount; ++c) {
        int n = 0;
        qint64 bytes = 0;
        for (const MediaFile& f : files) {
            if (::matchesCategory(c, f)) {
                ++n;
                bytes += f.sizeBytes;
            }
        }
        QCOMPARE(counts.files[size_t(c)], n);
        QCOMPARE(counts.bytes[size_t(c)], bytes);
        // Every narrowing category must match some but not all of the 3000 rows, so the comparison
        // cannot pass on empty or complete categories.
        QVERIFY2(c == 0 || (n > 0 && n < files.size()), "the generated table exercises every category");
    }
    QCOMPARE(counts.files[0], 3000);
    // An empty list gives zero files and zero bytes.
    const FilterCategoryCounts none = countFilterCategories({});
    QCOMPARE(none.files[0], 0);
    QCOMPARE(none.bytes[0], 0);
}

void TestMediaTable::categoryFilter_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QStringList>("expected");
    // Nine records, one per flag. The flagged records keep kind 0, so Video shows all but the
    // audio one. Lists are in table order because the proxy is unsorted.
    const QStringList all = {"video", "audio",   "noref",       "noproject",  "nodb1",
                             "nodb2", "badumid", "nonportable", "quarantined"};
    QTest::newRow("All") << 0 << all;
    QTest::newRow("Video") << 1
                           << QStringList({"video", "noref", "noproject", "nodb1", "nodb2", "badumid", "nonportable",
                                           "quarantined"});
    QTest::newRow("Audio") << 2 << QStringList({"audio"});
    QTest::newRow("NoReference") << 3 << QStringList({"noref"});
    QTest::newRow("NoProject") << 4 << QStringList({"noproject"});
    QTest::newRow("NoDatabase") << 5 << QStringList({"nodb1", "nodb2"});
    QTest::newRow("BadUmid") << 6 << QStringList({"badumid"});
    QTest::newRow("NonPortable") << 7 << QStringList({"nonportable"});
    QTest::newRow("Quarantined") << 8 << QStringList({"quarantined"});
    QTest::newRow("9") << 9 << all;
    QTest::newRow("-1") << -1 << all;
}

void TestMediaTable::categoryFilter()
{
    QFETCH(int, category);
    QFETCH(QStringList, expected);
    QList<MediaFile> files;
    files << file(QStringLiteral("video"));
    files << file(QStringLiteral("audio"));
    files.last().kind = 1;
    files << file(QStringLiteral("noref"));
    files.last().noReference = true;
    files << file(QStringLiteral("noproject"));
    files.last().noProject = true;
    files << file(QStringLiteral("nodb1"));
    files.last().dbStatus = 1;
    files << file(QStringLiteral("nodb2"));
    files.last().dbStatus = 2;
    files << file(QStringLiteral("badumid"));
    files.last().badUmid = true;
    files << file(QStringLiteral("nonportable"));
    files.last().nonPortable = true;
    files << file(QStringLiteral("quarantined"));
    files.last().inQuarantine = true;

    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.setCategory(category);
    QCOMPARE(visibleClipNames(proxy, model), expected);
    // Back on category 0, every row shows again.
    proxy.setCategory(0);
    QCOMPARE(proxy.rowCount(), files.size());
}

void TestMediaTable::projectAndBinFilters()
{
    QList<MediaFile> files;
    for (const char* name : {"a", "b", "c", "d", "e"})
        files << file(QString::fromLatin1(name));
    // "Harbour" and "harbour" differ only by case. d's project is the literal text "No reference",
    // and e has none.
    files[0].project = QStringLiteral("Harbour");
    files[1].project = QStringLiteral("harbour");
    files[2].project = QStringLiteral("Tidewater");
    files[3].project = QStringLiteral("No reference");
    files[0].mobId = QStringLiteral("mob.a");
    files[0].masterMobId = QStringLiteral("master.1");
    files[1].mobId = QStringLiteral("mob.b");
    files[1].masterMobId = QStringLiteral("master.1");
    files[2].masterMobId = QStringLiteral("master.2");
    files[3].mobId = QStringLiteral("mob.d");

    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);

    // The project filter is an exact, case-sensitive match, so "Harbour" admits a but not b.
    proxy.setProjectFilter({QStringLiteral("Harbour")});
    QCOMPARE(visibleClipNames(proxy, model), QStringList({"a"}));
    // Names that match no file, such as "Missing", add nothing. An empty set lifts the filter.
    proxy.setProjectFilter({QStringLiteral("Harbour"), QStringLiteral("No reference"), QStringLiteral("Missing")});
    QCOMPARE(visibleClipNames(proxy, model), QStringList({"a", "d"}));
    proxy.setProjectFilter({});
    QCOMPARE(proxy.rowCount(), 5);

    // Master mob id alone admits a file whose own mob id is not in the set.
    proxy.setBinFilterMobs(true, {QStringLiteral("master.1"), QStringLiteral("mob.d")});
    // master.1 admits a and b through their master mob, and mob.d admits d through its own.
    QCOMPARE(visibleClipNames(proxy, model), QStringList({"a", "b", "d"}));
    proxy.setBinFilterMobs(true, {QStringLiteral("mob.b"), QStringLiteral("master.2")});
    // mob.b admits b, and master.2 admits c, although c has no mob id of its own.
    QCOMPARE(visibleClipNames(proxy, model), QStringList({"b", "c"}));
    // Files without ids never match, not even an empty id in the set.
    proxy.setBinFilterMobs(true, {QString()});
    QCOMPARE(proxy.rowCount(), 0);
    // Enabled with an empty set, the bin filter hides every row. Disabled, its set is ignored and
    // all five show.
    proxy.setBinFilterMobs(true, {});
    QCOMPARE(proxy.rowCount(), 0);
    proxy.setBinFilterMobs(false, {QStringLiteral("mob.a")});
    QCOMPARE(proxy.rowCount(), 5);
}

void TestMediaTable::searchFilter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");
    // An empty search shows every row in table order.
    QTest::newRow("empty shows all") << QString()
                                     << QStringList({"xabcx", "Caf\u00e9 Night", "Cafe\u0301 Day", "Dock"});
    QTest::newRow("upper case finds lower") << "ABC" << QStringList({"xabcx"});
    // Normalization makes decomposed and precomposed é equal in both directions, with case folded
    // as well.
    QTest::newRow("decomposed finds precomposed")
        << QStringLiteral("cafe\u0301") << QStringList({"Caf\u00e9 Night", "Cafe\u0301 Day"});
    QTest::newRow("precomposed finds decomposed")
        << QStringLiteral("CAF\u00c9") << QStringList({"Caf\u00e9 Night", "Cafe\u0301 Day"});
    // The key is not trimmed, so " xab" needs a space before "xab", which no field has.
    QTest::newRow("leading space not at field start") << " xab" << QStringList();
    // A space inside the key matches one inside the clip name, after é has been composed.
    QTest::newRow("space inside a field") << "\u00e9 d" << QStringList({"Cafe\u0301 Day"});
    QTest::newRow("project") << "tidewater" << QStringList({"Dock"});
    QTest::newRow("bin") << "selects" << QStringList({"xabcx"});
    QTest::newRow("folder") << "quarantined" << QStringList({"Dock"});
    QTest::newRow("codec name") << "dnxhd" << QStringList({"Caf\u00e9 Night"});
    QTest::newRow("volume name") << "media7" << QStringList({"xabcx"});
    // "v01.xyz" matches the middle of "A001.V01.XYZ.mxf", ignoring case.
    QTest::newRow("file name") << "v01.xyz" << QStringList({"Dock"});
    QTest::newRow("umid not searched") << "0a0b0c" << QStringList();
    QTest::newRow("mob id not searched") << "mobzz" << QStringList();
    QTest::newRow("file path not searched") << "hiddenpath" << QStringList();
    QTest::newRow("raw label not searched") << "060e2b34" << QStringList();
    // Fields are searched one at a time, so text spanning the end of the clip name and the bin
    // never matches.
    QTest::newRow("no match across fields") << "xselects" << QStringList();
    QTest::newRow("no match") << "zzz" << QStringList();
}

void TestMediaTable::searchFilter()
{
    QFETCH(QString, search);
    QFETCH(QStringList, expected);
    QList<MediaFile> files;
    // Each record also carries text in a field that is not searched (umid, mob id, path, codec
    // label), for the rows that expect no match.
    files << file(QStringLiteral("xabcx"));
    files.last().bin = QStringLiteral("Selects");
    files.last().volumeName = QStringLiteral("Media7");
    files.last().fileName = QStringLiteral("clip1.mxf");
    files.last().umid = QStringLiteral("0a0b0c");
    files << file(QStringLiteral("Caf\u00e9 Night"));
    files.last().codec = QStringLiteral("DNxHD 115");
    files.last().codecLabelHex = QStringLiteral("060E2B34040101010E04020102040100");
    files.last().mobId = QStringLiteral("mobzz");
    files << file(QStringLiteral("Cafe\u0301 Day"));
    files.last().filePath = QStringLiteral("/hiddenpath/x.mxf");
    files << file(QStringLiteral("Dock"));
    files.last().project = QStringLiteral("Tidewater");
    files.last().folder = QStringLiteral("Quarantined Files");
    files.last().fileName = QStringLiteral("A001.V01.XYZ.mxf");

    MediaTableModel model;
    model.setFiles(files);
    // The codec is searched by its name even while the table shows raw labels.
    model.setCodecAsRawHex(true);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.setSearchText(search);
    QCOMPARE(visibleClipNames(proxy, model), expected);
}

void TestMediaTable::searchMatchesTheFieldRule()
{
    // The unusual table puts the odd texts in clip names, bins, projects, codecs, volume names and
    // file names, all of them fields the rule searches.
    const QList<MediaFile> files = unusualTable(1500);
    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    // Keys pair each unusual letter with its case or normalization partner, so the proxy must fold
    // exactly as QString's case-insensitive contains does, no more and no less.
    const QStringList keys = {"a1", "harbour", "HARBOUR W", "\u00e9", "e\u0301", "caf", "strasse", "\u00df", "kelvin",
                              "\u212a", "\u03c3", "\u03c2", "i\u0307", "istanbul", "\U00010428", "\U00010400", "abc",
                              "\uff41", "media2/", "1", "pcm", ".V01.", "no reference", "  ",
                              // fold to ASCII without being ASCII themselves
                              "\u017f", "\u017ftra", "\u017fTR", "\u0130", "\u0131"};
    for (const QString& key : keys) {
        // Each key is applied to the same proxy in turn, so a filter left over from the previous
        // key would also show up as a mismatch.
        QVERIFY2(searchShowsRuleRows(proxy, files, key), qPrintable(QStringLiteral("search \"%1\"").arg(key)));
    }
}

// Short random texts over letters whose case folding or normalization is out of
// the ordinary, so that the search and the text columns' order meet every
// combination of them.
void TestMediaTable::randomTextsMatchTheRules()
{
    // Entries are single units, combining sequences or surrogate pairs, so random texts can place
    // combining marks and surrogates next to any letter.
    const QStringList alphabet = {"a",      "A",      "s",      "S",          "k",          "K",       "i",
                                  "I",      " ",      "\u00df", "\u1e9e",     "\u017f",     "\u212a",  "\u0130",
                                  "\u0131", "\u03a3", "\u03c3", "\u03c2",     "\u00e9",     "e\u0301", "\u0301",
                                  "\u01c5", "\u01c4", "\ufb00", "\U00010400", "\U00010428", "\uff21",  "\u00c5",
                                  "\u212b", "\u00ff", "\u0178"};
    // A fixed seed makes every failure reproducible.
    QRandomGenerator rng(20240501);
    const auto randomText = [&](int maxLength) {
        QString text;
        // Lengths run from 0 to maxLength symbols, so empty fields occur. A symbol can be several
        // code units.
        const int length = int(rng.bounded(maxLength + 1));
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(rng.bounded(int(alphabet.size()))));
        return text;
    };
    QList<MediaFile> files = generateMediaFiles(1500, 31);
    for (int i = 0; i < files.size(); ++i) {
        MediaFile& f = files[i];
        // Some rows stay all ASCII, so both kinds of row meet every key.
        if (i % 3 == 0)
            continue;
        f.clipName = randomText(6);
        f.bin = randomText(4);
        f.fileName = randomText(5);
    }
    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);

    // 80 keys of up to three symbols. Empty keys are skipped because they would admit every row.
    for (int k = 0; k < 80; ++k) {
        const QString key = randomText(3);
        if (key.isEmpty())
            continue;
        QVERIFY2(searchShowsRuleRows(proxy, files, key), qPrintable(QStringLiteral("search \"%1\"").arg(key)));
    }
    // The search is cleared so that the sort checks below see every row.
    proxy.setSearchText(QString());

    // A fresh proxy per column: a sort keeps the previous order among equal rows.
    for (const int column : {0, 1, 3}) {
        // Built on the same model with no filter, so all 1500 rows take part in the order.
        MediaFilterProxy sorted;
        sorted.setSourceModel(&model);
        sorted.sort(column, Qt::AscendingOrder);
        const QList<int> order = proxyOrder(sorted);
        QCOMPARE(order.size(), files.size());
        for (int i = 1; i < order.size(); ++i) {
            const MediaFile& before = files.at(order.at(i - 1));
            const MediaFile& after = files.at(order.at(i));
            // A later row must not be less than an earlier one. Where neither is less the rows
            // tie, and the earlier source row must come first, which shows the sort is stable.
            QVERIFY2(
                !referenceLess(column, after, before, false),
                qPrintable(
                    QStringLiteral("column %1, rows %2 and %3").arg(column).arg(order.at(i - 1)).arg(order.at(i))));
            if (!referenceLess(column, before, after, false))
                QVERIFY(order.at(i - 1) < order.at(i));
        }
    }
}

void TestMediaTable::combinedFilters()
{
    const QList<MediaFile> files = generateMediaFiles(2000, 3);
    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);

    QSet<QString> mobs;
    // Every third row contributes its mob id when the row is odd and its master mob id when it is
    // even, so both ways into the bin filter occur.
    for (int i = 0; i < files.size(); i += 3)
        mobs << (i % 2 ? files[i].mobId : files[i].masterMobId);
    const QSet<QString> projects = {QStringLiteral("Tidewater"), QStringLiteral("No reference"),
                                    QStringLiteral("Dailies")};
    // Video, three projects, the bin mobs and a search together: a row shows only if it passes all
    // four. The expected list is in source order because the proxy is unsorted.
    proxy.setCategory(1);
    proxy.setProjectFilter(projects);
    proxy.setBinFilterMobs(true, mobs);
    proxy.setSearchText(QStringLiteral("a1"));

    QList<int> expected;
    for (int row = 0; row < files.size(); ++row) {
        const MediaFile& f = files[row];
        if (f.kind != 0 || !projects.contains(f.project))
            continue;
        if (!mobs.contains(f.mobId) && !mobs.contains(f.masterMobId))
            continue;
        if (!searchRule(f, QStringLiteral("a1")))
            continue;
        expected << row;
    }
    // More than five rows must survive, so the test compares a real selection and not an empty
    // one.
    QVERIFY(expected.size() > 5);
    QCOMPARE(proxyOrder(proxy), expected);

    // Each filter lifted on its own widens the rows again.
    proxy.setSearchText(QString());
    const int withoutSearch = proxy.rowCount();
    // Without the search, more rows show than with it. Lifting the bin filter widens again, and
    // clearing project and category restores all 2000.
    QVERIFY(withoutSearch > expected.size());
    proxy.setBinFilterMobs(false, {});
    QVERIFY(proxy.rowCount() > withoutSearch);
    proxy.setProjectFilter({});
    proxy.setCategory(0);
    QCOMPARE(proxy.rowCount(), files.size());
}

void TestMediaTable::otherSourceModel()
{
    QStandardItemModel other(3, 2);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&other);
    // A source that is not a MediaTableModel shows no rows, and neither does nullptr.
    QCOMPARE(proxy.rowCount(), 0);
    proxy.setSourceModel(nullptr);
    QCOMPARE(proxy.rowCount(), 0);
    MediaTableModel model;
    model.setFiles({file(QStringLiteral("a"))});
    proxy.setSourceModel(&model);
    QCOMPARE(proxy.rowCount(), 1);

    // A new source behind a proxy already sorted and filtered.
    proxy.sort(0, Qt::DescendingOrder);
    proxy.setCategory(1);
    MediaTableModel second;
    second.setFiles({file(QStringLiteral("b")), file(QStringLiteral("c")), file(QStringLiteral("a"))});
    // The descending clip-name sort and Video category carry over to the new source. All three
    // default records are video, so they show as c, b, a.
    proxy.setSourceModel(&second);
    QCOMPARE(visibleClipNames(proxy, second), QStringList({"c", "b", "a"}));
    // Back on a foreign model, the proxy is empty again.
    proxy.setSourceModel(&other);
    QCOMPARE(proxy.rowCount(), 0);

    // A table destroyed before its proxy leaves the proxy empty, not reading it.
    auto* doomed = new MediaTableModel;
    doomed->setFiles(generateMediaFiles(50, 2));
    proxy.setSourceModel(doomed);
    proxy.setSearchText(QStringLiteral("a"));
    QVERIFY(proxy.rowCount() > 0);
    // Deleting the source while the proxy points at it leaves rowCount, totals and row sums at
    // zero. Later category and sort calls still leave it empty.
    delete doomed;
    QCOMPARE(proxy.rowCount(), 0);
    QCOMPARE(proxy.visibleTotals().bytes, 0);
    QCOMPARE(proxy.sumSizeOfRows(0, 10), 0);
    proxy.setCategory(2);
    proxy.sort(1, Qt::AscendingOrder);
    QCOMPARE(proxy.rowCount(), 0);
}

void TestMediaTable::sortOrder_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<MediaFile>>("files");
    QTest::addColumn<QStringList>("ascending");
    QTest::addColumn<bool>("rawHex");

    // Each table names its files by the expected order; ties keep table order.
    const auto named = [](const char* name, auto setter) {
        // Builds a record named by its expected position and applies the setter. The setter is
        // taken by auto so each call site can pass its own lambda.
        MediaFile f = file(QString::fromLatin1(name));
        setter(f);
        return f;
    };
    // The empty name sorts first. "Alpha" and "alpha" tie and keep table order, and "alpha2"
    // follows its prefix.
    QTest::newRow("clip name") << 0
                               << QList<MediaFile>{named("beta", [](MediaFile&) {}), named("Alpha", [](MediaFile&) {}),
                                                   named("alpha", [](MediaFile&) {}), named("", [](MediaFile&) {}),
                                                   named("alpha2", [](MediaFile&) {})}
                               << QStringList({"", "Alpha", "alpha", "alpha2", "beta"}) << false;
    // A lone high surrogate before a unit above the surrogates: the pair's folded
    // code point, not its low unit, is what the unit is compared with.
    QTest::newRow("filename, broken surrogate pair")
        << 1
        << QList<MediaFile>{named("s3", [](MediaFile& f) { f.fileName = QStringLiteral("\U00010400"); }),
                            named("s2", [](MediaFile& f) { f.fileName = QString(QChar(0xD801)) + QChar(0xFF21); }),
                            named("s1", [](MediaFile& f) { f.fileName = QString(QChar(0xD801)) + QChar(u'a'); })}
        << QStringList({"s1", "s2", "s3"}) << false;
    // The empty project comes first, and the others follow case-insensitively.
    QTest::newRow("project, empty first")
        << 2
        << QList<MediaFile>{named("p2", [](MediaFile& f) { f.project = "tidewater"; }),
                            named("p0", [](MediaFile& f) { f.project = ""; }),
                            named("p1", [](MediaFile& f) { f.project = "Harbour"; })}
        << QStringList({"p0", "p1", "p2"}) << false;
    // Audio (kind 1) first, with each kind in table order.
    QTest::newRow("kind: audio first") << 4
                                       << QList<MediaFile>{named("v1", [](MediaFile&) {}),
                                                           named("a1", [](MediaFile& f) { f.kind = 1; }),
                                                           named("v2", [](MediaFile&) {}),
                                                           named("a2", [](MediaFile& f) { f.kind = 1; })}
                                       << QStringList({"a1", "a2", "v1", "v2"}) << false;
    // In raw hex mode c1 sorts by "060E", c2 by its name because it has no label, and c3 by
    // "FF00".
    QTest::newRow("codec in raw hex mode") << 5
                                           << QList<MediaFile>{named("c3",
                                                                     [](MediaFile& f) {
                                                                         f.codec = "AAA";
                                                                         f.codecLabelHex = "FF00";
                                                                     }),
                                                               named("c2", [](MediaFile& f) { f.codec = "DNxHD"; }),
                                                               named("c1",
                                                                     [](MediaFile& f) {
                                                                         f.codec = "ZZZ";
                                                                         f.codecLabelHex = "060E";
                                                                     })}
                                           << QStringList({"c1", "c2", "c3"}) << true;
    // The same kind of records sorted by name, AAA, DNxHD, ZZZ, ignoring the labels.
    QTest::newRow("codec by name") << 5
                                   << QList<MediaFile>{named("c3",
                                                             [](MediaFile& f) {
                                                                 f.codec = "ZZZ";
                                                                 f.codecLabelHex = "060E";
                                                             }),
                                                       named("c2", [](MediaFile& f) { f.codec = "DNxHD"; }),
                                                       named("c1",
                                                             [](MediaFile& f) {
                                                                 f.codec = "AAA";
                                                                 f.codecLabelHex = "FF00";
                                                             })}
                                   << QStringList({"c1", "c2", "c3"}) << false;
    // r0 "" and r1 "1920X1080" both parse to 0x0 and fall back to text. Then come 1280x720, the
    // two 1920-wide sizes by height, and finally 3840x2160.
    QTest::newRow("resolution") << 6
                                << QList<MediaFile>{named("r4", [](MediaFile& f) { f.resolution = "3840x2160"; }),
                                                    named("r2", [](MediaFile& f) { f.resolution = "1920x1080"; }),
                                                    named("r1", [](MediaFile& f) { f.resolution = "1920X1080"; }),
                                                    named("r3", [](MediaFile& f) { f.resolution = "1920x1200"; }),
                                                    named("r0", [](MediaFile& f) { f.resolution = ""; }),
                                                    named("r1b", [](MediaFile& f) { f.resolution = "1280x720"; })}
                                << QStringList({"r0", "r1", "r1b", "r2", "r3", "r4"}) << false;
    // "" and "fast" both read as 0 and order by text. "25" and "25.0" tie numerically, then order
    // by text.
    QTest::newRow("fps") << 7 << QList<MediaFile>{named("f4", [](MediaFile& f) { f.frameRate = "29.97"; }),
                                                  named("f3", [](MediaFile& f) { f.frameRate = "25.0"; }),
                                                  named("f2", [](MediaFile& f) { f.frameRate = "25"; }),
                                                  named("f0b", [](MediaFile& f) { f.frameRate = "fast"; }),
                                                  named("f1", [](MediaFile& f) { f.frameRate = "23.976"; }),
                                                  named("f0", [](MediaFile& f) { f.frameRate = ""; })}
                         << QStringList({"f0", "f0b", "f1", "f2", "f3", "f4"}) << false;
    // "none" has no frames, so 0 s. a20, v20 and v20b are all 20 s (480/24, 500/25, and 20 frames
    // at rate text "1"), with audio first and then table order. "long" is 1000/25 = 40 s.
    QTest::newRow("duration: equal lengths audio first")
        << 8
        << QList<MediaFile>{named("long",
                                  [](MediaFile& f) {
                                      f.durationFrames = 1000;
                                      f.fpsRounded = 25;
                                  }),
                            named("v20",
                                  [](MediaFile& f) {
                                      f.durationFrames = 500;
                                      f.fpsRounded = 25;
                                  }),
                            named("a20",
                                  [](MediaFile& f) {
                                      f.durationFrames = 480;
                                      f.fpsRounded = 24;
                                      f.kind = 1;
                                  }),
                            named("v20b",
                                  [](MediaFile& f) {
                                      f.durationFrames = 20;
                                      f.fpsRounded = 0;
                                      f.frameRate = "1";
                                  }),
                            named("none", [](MediaFile&) {})}
        << QStringList({"none", "a20", "v20", "v20b", "long"}) << false;
    // 4294967296 and 5000000000 keep their order only when compared as 64-bit values. 1234567 and
    // the default 0 come first.
    QTest::newRow("size as 64-bit") << 9
                                    << QList<MediaFile>{named("s3", [](MediaFile& f) { f.sizeBytes = 5000000000; }),
                                                        named("s1", [](MediaFile& f) { f.sizeBytes = 1234567; }),
                                                        named("s2", [](MediaFile& f) { f.sizeBytes = 4294967296; }),
                                                        named("s0", [](MediaFile&) {})}
                                    << QStringList({"s0", "s1", "s2", "s3"}) << false;
    // Case-insensitive text order puts ".../1" before ".../10" before ".../2", not numeric order.
    QTest::newRow("volume")
        << 10
        << QList<MediaFile>{named("m2", [](MediaFile& f) { f.volumePath = "Media/Avid MediaFiles/MXF/2"; }),
                            named("m10", [](MediaFile& f) { f.volumePath = "media/Avid MediaFiles/MXF/10"; }),
                            named("m1", [](MediaFile& f) { f.volumePath = "MEDIA/Avid MediaFiles/MXF/1"; })}
        << QStringList({"m1", "m10", "m2"}) << false;
    // Undated rows come first, in table order. d2 at 09:00 UTC comes before d3, whose 09:00 at
    // UTC−1 is 10:00 UTC. d1 is in 1999.
    QTest::newRow("date: undated first")
        << 11
        << QList<MediaFile>{named("d2",
                                  [](MediaFile& f) { f.created = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC); }),
                            named("u1", [](MediaFile&) {}),
                            named("d1", [](MediaFile& f) { f.created = QDateTime(QDate(1999, 5, 1), QTime(9, 0)); }),
                            named("d3",
                                  [](MediaFile& f) {
                                      f.created = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::OffsetFromUTC, -3600);
                                  }),
                            named("u2", [](MediaFile&) {})}
        << QStringList({"u1", "u2", "d1", "d2", "d3"}) << false;
    // Type 0 (Media) before type 1 (Precompute).
    QTest::newRow("type: media first") << 12
                                       << QList<MediaFile>{named("p1", [](MediaFile& f) { f.type = 1; }),
                                                           named("m1", [](MediaFile&) {}),
                                                           named("p2", [](MediaFile& f) { f.type = 1; }),
                                                           named("m2", [](MediaFile&) {})}
                                       << QStringList({"m1", "m2", "p1", "p2"}) << false;
}

void TestMediaTable::sortOrder()
{
    QFETCH(int, column);
    QFETCH(QList<MediaFile>, files);
    QFETCH(QStringList, ascending);
    QFETCH(bool, rawHex);
    MediaTableModel model;
    model.setFiles(files);
    model.setCodecAsRawHex(rawHex);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    // The sort reads UserRole, which carries raw bytes for size and the QDateTime for date.
    proxy.setSortRole(Qt::UserRole);
    proxy.sort(column, Qt::AscendingOrder);
    QCOMPARE(visibleClipNames(proxy, model), ascending);

    // Descending reverses the order of the distinct values; equal ones keep their
    // order among themselves.
    proxy.sort(column, Qt::DescendingOrder);
    const QStringList descending = visibleClipNames(proxy, model);
    for (int i = 1; i < descending.size(); ++i) {
        // Descending check: no row may be less than the row after it by the reference rule. Ties
        // may stand in either order here.
        const MediaFile& before = model.fileAt(proxyOrder(proxy).at(i - 1));
        const MediaFile& after = model.fileAt(proxyOrder(proxy).at(i));
        QVERIFY(!referenceLess(column, before, after, rawHex));
    }
}

void TestMediaTable::sortMatchesTheColumnRules_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("rawHex");
    QTest::addColumn<bool>("plain");
    for (int c = 0; c < 13; ++c) {
        // Each column runs against the unusual table and against an ASCII table. Codec runs a
        // third time with raw labels.
        QTest::addRow("column %d", c) << c << false << false;
        QTest::addRow("column %d, ASCII only", c) << c << false << true;
    }
    QTest::newRow("codec, raw hex") << 5 << true << false;
}

void TestMediaTable::sortMatchesTheColumnRules()
{
    QFETCH(int, column);
    QFETCH(bool, rawHex);
    QFETCH(bool, plain);
    QList<MediaFile> files = plain ? generateMediaFiles(1200, 12) : unusualTable(1200);
    if (plain) {
        for (int i = 0; i < files.size(); ++i) {
            MediaFile& f = files[i];
            // Clip names repeat every 97 rows and file names every 89, which gives many ties.
            // Every third row has its case changed, so some ties differ only in case.
            f.clipName = QStringLiteral("Reel %1").arg(i % 97);
            f.fileName = QStringLiteral("A%1.mxf").arg(i % 89);
            if (i % 3 == 0) {
                f.clipName = f.clipName.toUpper();
                f.fileName = f.fileName.toLower();
                f.project = f.project.toUpper();
                f.bin = f.bin.toLower();
                f.volumePath = f.volumePath.toUpper();
                f.codec = f.codec.toLower();
            }
        }
    }
    // A few times in zones with other offsets, and many equal values.
    files[3].created = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200);
    // files[3] is 12:00 at +02:00, which is 10:00 UTC. It sorts before files[4] at 11:00 UTC
    // despite its later clock time.
    files[4].created = QDateTime(QDate(2024, 1, 1), QTime(11, 0), Qt::UTC);
    // Every 13th row sized 42 bytes creates a long run of ties in the size column.
    for (int i = 0; i < files.size(); i += 13)
        files[i].sizeBytes = 42;
    MediaTableModel model;
    model.setFiles(files);
    model.setCodecAsRawHex(rawHex);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(column, Qt::AscendingOrder);
    const QList<int> order = proxyOrder(proxy);
    QCOMPARE(order.size(), files.size());
    for (int i = 1; i < order.size(); ++i) {
        const MediaFile& before = files.at(order.at(i - 1));
        const MediaFile& after = files.at(order.at(i));
        // Pairwise order against the reference rule. The stability check follows below.
        QVERIFY2(!referenceLess(column, after, before, rawHex),
                 qPrintable(QStringLiteral("rows %1 and %2").arg(order.at(i - 1)).arg(order.at(i))));
        // Equal rows keep the table's order. (NaN rates are equal to everything, so
        // the pair test does not apply to them.)
        const bool nanRate =
            column == 7 && (std::isnan(before.frameRate.toDouble()) || std::isnan(after.frameRate.toDouble()));
        // For a tie, the earlier source row must come first.
        if (!nanRate && !referenceLess(column, before, after, rawHex))
            QVERIFY(order.at(i - 1) < order.at(i));
    }
}

void TestMediaTable::sortKeptAcrossFilterChanges()
{
    const QList<MediaFile> files = generateMediaFiles(1500, 9);
    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    // Size descending. checkSorted only tests that no size rises from one row to the next.
    proxy.sort(9, Qt::DescendingOrder);

    const auto checkSorted = [&] {
        const QList<int> order = proxyOrder(proxy);
        for (int i = 1; i < order.size(); ++i) {
            if (files.at(order.at(i - 1)).sizeBytes < files.at(order.at(i)).sizeBytes)
                return false;
        }
        return true;
    };
    QVERIFY(checkSorted());
    // The audio tab must show some but not all rows, and keeps the size order without a new sort
    // call.
    proxy.setCategory(2);
    QVERIFY(proxy.rowCount() > 100 && proxy.rowCount() < files.size());
    QVERIFY(checkSorted());
    proxy.setSearchText(QStringLiteral("a1"));
    QVERIFY(checkSorted());
    proxy.setProjectFilter({QStringLiteral("Dailies")});
    QVERIFY(checkSorted());
    proxy.setBinFilterMobs(false, {});
    proxy.setProjectFilter({});
    proxy.setSearchText(QString());
    proxy.setCategory(0);
    // Once every filter is lifted all 1500 rows return, still in size order.
    QCOMPARE(proxy.rowCount(), files.size());
    QVERIFY(checkSorted());
    // The proxy still reports column 9 descending as its sort.
    QCOMPARE(proxy.sortColumn(), 9);
    QCOMPARE(proxy.sortOrder(), Qt::DescendingOrder);
}

void TestMediaTable::sortFollowsModelChanges()
{
    MediaTableModel model;
    model.setFiles(generateMediaFiles(800, 21));
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(0, Qt::AscendingOrder);
    // Clip name ascending on the Video tab. checkSorted compares neighbours with the reference
    // rule for the column and mode given.
    proxy.setCategory(1);

    const auto checkSorted = [&](int column, bool rawHex) {
        const QList<int> order = proxyOrder(proxy);
        for (int i = 1; i < order.size(); ++i) {
            if (referenceLess(column, model.fileAt(order.at(i)), model.fileAt(order.at(i - 1)), rawHex))
                return false;
        }
        return true;
    };
    QVERIFY(checkSorted(0, false));

    // A new scan of a different size and one of the same size.
    model.setFiles(generateMediaFiles(500, 22));
    QVERIFY(checkSorted(0, false));
    // The Video tab still filters the new scan: its rows equal the number of kind-0 records.
    QCOMPARE(proxy.rowCount(), int(std::count_if(model.files().begin(), model.files().end(), [](const MediaFile& f) {
                 return f.kind == 0;
             })));
    // A scan of the same size must also be re-sorted, not kept in the old rank order.
    model.setFiles(generateMediaFiles(500, 23));
    QVERIFY(checkSorted(0, false));

    // Rows removed after a move, then the view sorted again by another column.
    QSet<QString> gone;
    // Every fourth of 500 rows is removed, leaving 375.
    for (int i = 0; i < model.rowCount(); i += 4)
        gone << model.fileAt(i).filePath;
    model.removeFilesByPath(gone);
    QCOMPARE(model.rowCount(), 375);
    QVERIFY(checkSorted(0, false));
    // A later sort by file name must order only the remaining rows.
    proxy.sort(1, Qt::AscendingOrder);
    QVERIFY(checkSorted(1, false));
    for (const int row : proxyOrder(proxy))
        QVERIFY(!gone.contains(model.fileAt(row).filePath));

    // The codec column follows the raw-hex switch.
    proxy.sort(5, Qt::AscendingOrder);
    QVERIFY(checkSorted(5, false));
    // Switching raw hex changes the codec values. The proxy reorders by label without a new sort
    // call, and checkSorted uses the rawHex rule from here on.
    model.setCodecAsRawHex(true);
    QVERIFY(checkSorted(5, true));
    proxy.setCategory(0);
    QVERIFY(checkSorted(5, true));
}

void TestMediaTable::visibleTotals()
{
    QList<MediaFile> files = generateMediaFiles(600, 4);
    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(9, Qt::AscendingOrder);

    const auto manual = [&] {
        qint64 bytes = 0;
        for (const int row : proxyOrder(proxy))
            bytes += model.fileAt(row).sizeBytes;
        return bytes;
    };
    // With no filter, the totals cover all 600 rows and equal the category 0 byte sum from
    // countFilterCategories.
    MediaFilterProxy::VisibleTotals totals = proxy.visibleTotals();
    QCOMPARE(totals.rows, 600);
    QCOMPARE(totals.bytes, countFilterCategories(files).bytes[0]);

    proxy.setCategory(2);
    totals = proxy.visibleTotals();
    QCOMPARE(totals.rows, proxy.rowCount());
    QCOMPARE(totals.bytes, manual());
    // On the audio tab the totals match both a manual sum over the shown rows and the category 2
    // sum.
    QCOMPARE(totals.bytes, countFilterCategories(files).bytes[2]);

    // Rows removed from the table while filtered.
    QSet<QString> gone;
    // Every fifth row is removed while the audio tab is shown, and the totals must follow.
    for (int i = 0; i < files.size(); i += 5)
        gone << files[i].filePath;
    model.removeFilesByPath(gone);
    totals = proxy.visibleTotals();
    QCOMPARE(totals.rows, proxy.rowCount());
    QCOMPARE(totals.bytes, manual());

    proxy.setSearchText(QStringLiteral("a1"));
    totals = proxy.visibleTotals();
    QCOMPARE(totals.rows, proxy.rowCount());
    QCOMPARE(totals.bytes, manual());

    // A range of visible rows, as a selection gives them.
    const QList<int> order = proxyOrder(proxy);
    QVERIFY(order.size() > 4);
    qint64 middle = 0;
    for (int r = 1; r <= 3; ++r)
        middle += model.fileAt(order.at(r)).sizeBytes;
    // sumSizeOfRows(first, last) sums visible rows first..last inclusive, here rows 1, 2 and 3.
    QCOMPARE(proxy.sumSizeOfRows(1, 3), middle);
    // A reversed range gives 0.
    QCOMPARE(proxy.sumSizeOfRows(3, 1), 0);
    // An end past rowCount is clamped, so the sum covers all visible rows.
    QCOMPARE(proxy.sumSizeOfRows(0, proxy.rowCount() + 10), manual());
    // Most of the rows, short of a few at either end.
    const qsizetype last = order.size() - 1;
    qint64 most = 0;
    for (qsizetype r = 2; r <= last - 1; ++r)
        most += model.fileAt(order.at(r)).sizeBytes;
    QCOMPARE(proxy.sumSizeOfRows(2, int(last) - 1), most);
    // A negative start is clamped to row 0, which adds rows 0 and 1 to the 2..last−1 sum.
    QCOMPARE(proxy.sumSizeOfRows(-5, int(last) - 1),
             most + model.fileAt(order.at(0)).sizeBytes + model.fileAt(order.at(1)).sizeBytes);

    // An empty table gives zero rows and zero bytes.
    model.setFiles({});
    totals = proxy.visibleTotals();
    QCOMPARE(totals.rows, 0);
    QCOMPARE(totals.bytes, 0);
}

void TestMediaTable::viewAcrossFilterChanges()
{
    QList<MediaFile> files;
    for (int i = 0; i < 12; ++i) {
        // clip00 … clip11, where every third clip (00, 03, 06, 09) is audio. Sizes fall from 1000
        // to 989, so ascending size lists clip11 first.
        files << file(QStringLiteral("clip%1").arg(i, 2, 10, QLatin1Char('0')));
        files.last().kind = i % 3 == 0 ? 1 : 0;
        files.last().sizeBytes = 1000 - i;
    }
    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    proxy.setSortRole(Qt::UserRole);
    QTableView view;
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view's header drives the proxy's sort.
    view.sortByColumn(9, Qt::AscendingOrder);
    QCOMPARE(visibleClipNames(proxy, model).first(), QStringLiteral("clip11"));

    const auto select = [&](const QStringList& names) {
        view.clearSelection();
        for (int r = 0; r < proxy.rowCount(); ++r) {
            // Rows are picked by the display text of column 0 and selected whole.
            if (names.contains(proxy.index(r, 0).data().toString()))
                view.selectionModel()->select(proxy.index(r, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    };
    const auto selected = [&] {
        QStringList names;
        for (const QModelIndex& index : view.selectionModel()->selectedRows())
            names << index.data().toString();
        names.sort();
        return names;
    };
    select({QStringLiteral("clip00"), QStringLiteral("clip01"), QStringLiteral("clip03")});
    QCOMPARE(selected(), QStringList({"clip00", "clip01", "clip03"}));

    // Rows still visible after a filter change stay selected; hidden ones drop out.
    proxy.setCategory(2);
    // The audio tab in ascending size runs from clip09 (991 bytes) to clip00 (1000). clip01 is
    // hidden and drops out of the selection.
    QCOMPARE(visibleClipNames(proxy, model), QStringList({"clip09", "clip06", "clip03", "clip00"}));
    QCOMPARE(selected(), QStringList({"clip00", "clip03"}));
    QCOMPARE(view.horizontalHeader()->sortIndicatorSection(), 9);
    proxy.setCategory(0);
    QCOMPARE(proxy.rowCount(), 12);
    // Showing all again restores the size order but does not bring clip01 back into the selection.
    QCOMPARE(visibleClipNames(proxy, model).first(), QStringLiteral("clip11"));
    QCOMPARE(selected(), QStringList({"clip00", "clip03"}));

    // The header's sort order holds through a search and a new table.
    view.sortByColumn(0, Qt::DescendingOrder);
    proxy.setSearchText(QStringLiteral("clip0"));
    // Name descending with the search "clip0": clip09 leads.
    QCOMPARE(visibleClipNames(proxy, model).first(), QStringLiteral("clip09"));
    files.removeLast();
    model.setFiles(files);
    // Dropping clip11 leaves eleven files, ten of which contain "clip0". The header's order still
    // holds, from clip09 down to clip00.
    QCOMPARE(proxy.rowCount(), 10);
    QCOMPARE(visibleClipNames(proxy, model).first(), QStringLiteral("clip09"));
    QCOMPARE(visibleClipNames(proxy, model).last(), QStringLiteral("clip00"));
}

// QTEST_MAIN defines main() to run every private slot. The slots defined after it are members
// declared in the class above, so their place in the file does not matter.
QTEST_MAIN(TestMediaTable)
#include "tst_mediatable.moc"

// A large table is ranked on the pool: the view keeps its rows and selection
// meanwhile, and the requested order arrives in one step, correct and stable,
// through filter changes, a reversed order, a search and removed rows.
void TestMediaTable::largeTableSortsBehindTheView()
{
    // 500 rows past backgroundRowCount, so ranking runs in the background while the view keeps its
    // rows.
    const int rows = MediaFilterProxy::backgroundRowCount + 500;
    const QList<MediaFile> files = generateMediaFiles(rows, 17);
    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    QTableView view;
    view.setModel(&proxy);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    QCOMPARE(proxy.rowCount(), rows);

    // Checks order in either direction and stability. Ties must stay in ascending source order
    // even in a descending sort.
    const auto sortedBy = [&](int column, Qt::SortOrder order) {
        const QList<int> shown = proxyOrder(proxy);
        for (int i = 1; i < shown.size(); ++i) {
            const MediaFile& before = model.fileAt(shown.at(i - 1));
            const MediaFile& after = model.fileAt(shown.at(i));
            const bool wrong = order == Qt::AscendingOrder ? referenceLess(column, after, before, false)
                                                           : referenceLess(column, before, after, false);
            if (wrong)
                return false;
            const bool tie =
                !referenceLess(column, after, before, false) && !referenceLess(column, before, after, false);
            if (tie && shown.at(i - 1) > shown.at(i))
                return false;
        }
        return true;
    };

    // The selected file stays selected while the order arrives.
    view.selectRow(7);
    // The source row behind visible row 7, to check the selection once the order arrives.
    const int selectedSource = proxy.mapToSource(proxy.index(7, 0)).row();
    QSignalSpy applied(&proxy, &MediaFilterProxy::sortApplied);
    proxy.sort(1, Qt::AscendingOrder);
    // The sort column changes at once, even while the rows wait for their ranks.
    QCOMPARE(proxy.sortColumn(), 1);
    // The wait is needed only if ranking has not already finished. Sixty seconds bounds it.
    if (!proxy.isSorted())
        QVERIFY(applied.wait(60000));
    QVERIFY(proxy.isSorted());
    QVERIFY(sortedBy(1, Qt::AscendingOrder));
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(proxy.mapToSource(selected.first()).row(), selectedSource);

    // Reversed and filtered from the ranks there are, at once.
    proxy.sort(1, Qt::DescendingOrder);
    // isSorted holds at once here, because reversing reuses column 1's ranks.
    QVERIFY(proxy.isSorted());
    QVERIFY(sortedBy(1, Qt::DescendingOrder));
    proxy.setCategory(2);
    QVERIFY(proxy.rowCount() > 0 && proxy.rowCount() < rows);
    QVERIFY(sortedBy(1, Qt::DescendingOrder));

    // A filter change while a column is still being ranked keeps the old order
    // until the new one arrives.
    proxy.sort(9, Qt::AscendingOrder);
    // All categories shown again while column 9 is still being ranked.
    proxy.setCategory(0);
    QCOMPARE(proxy.rowCount(), rows);
    // While unsorted, the old column-1 descending order must still hold, then the new one replaces
    // it.
    if (!proxy.isSorted()) {
        QVERIFY(sortedBy(1, Qt::DescendingOrder));
        QVERIFY(applied.wait(60000));
    }
    QVERIFY(sortedBy(9, Qt::AscendingOrder));

    // A new table: the search right after it waits for its index and finds
    // exactly the rows the rule admits; the order follows once ranked.
    QList<MediaFile> next = generateMediaFiles(rows, 18);
    model.setFiles(next);
    // The search right after the new table must match the rule at once, before ranking ends.
    QVERIFY(searchShowsRuleRows(proxy, model.files(), QStringLiteral("a1")));
    QTRY_VERIFY_WITH_TIMEOUT(proxy.isSorted(), 60000);
    QVERIFY(sortedBy(9, Qt::AscendingOrder));

    // Rows removed while filtered and searched.
    QSet<QString> gone;
    // Every third row is removed while the search is on, so the ranks and the filter both have to
    // follow.
    for (int i = 0; i < model.rowCount(); i += 3)
        gone << model.fileAt(i).filePath;
    model.removeFilesByPath(gone);
    QTRY_VERIFY_WITH_TIMEOUT(proxy.isSorted(), 60000);
    QVERIFY(sortedBy(9, Qt::AscendingOrder));
    QVERIFY(searchShowsRuleRows(proxy, model.files(), QStringLiteral("a1")));
    // Visible totals equal a manual sum over the shown rows after the removal.
    QCOMPARE(proxy.visibleTotals().bytes, [&] {
        qint64 bytes = 0;
        for (const int row : proxyOrder(proxy))
            bytes += model.fileAt(row).sizeBytes;
        return bytes;
    }());
}

// On a large table every tab shows exactly the files of its category, also
// after tabs were switched back and forth, with a search or a project filter
// beside it, and after scattered rows were removed.
void TestMediaTable::largeTableTabsFollowTheRecords()
{
    const int rows = MediaFilterProxy::backgroundRowCount + 700;
    MediaTableModel model;
    model.setFiles(generateMediaFiles(rows, 29));
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    // Sorted by clip name, so shown rows are compared as sets.
    proxy.sort(0, Qt::AscendingOrder);

    const auto rowsOf = [&](int category, const QString& project) {
        QSet<int> expected;
        for (int row = 0; row < model.rowCount(); ++row) {
            const MediaFile& file = model.fileAt(row);
            if (::matchesCategory(category, file) && (project.isEmpty() || file.project == project))
                expected.insert(row);
        }
        return expected;
    };
    const auto shownRows = [&] {
        const QList<int> shown = proxyOrder(proxy);
        return QSet<int>(shown.begin(), shown.end());
    };

    // Tabs are switched in a mixed order, repeating 2 and 1 and passing through 9 and -1, which
    // show all.
    for (const int category : {1, 2, 4, 3, 5, 6, 7, 8, 0, 2, 9, -1, 1}) {
        proxy.setCategory(category);
        QCOMPARE(shownRows(), rowsOf(category, QString()));
    }
    // Row 3's own project is used, so the filter matches at least that row.
    const QString project = model.fileAt(3).project;
    proxy.setProjectFilter({project});
    for (const int category : {2, 5, 1}) {
        proxy.setCategory(category);
        QCOMPARE(shownRows(), rowsOf(category, project));
    }
    proxy.setProjectFilter({});

    QSet<QString> gone;
    for (int row = 0; row < model.rowCount(); row += 3)
        gone << model.fileAt(row).filePath;
    model.removeFilesByPath(gone);
    // The last tab set above is Video (1), which must still match after every third row is
    // removed.
    QCOMPARE(shownRows(), rowsOf(1, QString()));
    for (const int category : {2, 6, 0, 8}) {
        proxy.setCategory(category);
        QCOMPARE(shownRows(), rowsOf(category, QString()));
    }
}

// On a table large enough for the per-row category bits, every category the
// tabs know, the last one too, shows exactly its files, and the values past
// either end show every file.
void TestMediaTable::largeTableShowsEveryCategory()
{
    MediaTableModel model;
    model.setFiles(generateMediaFiles(MediaFilterProxy::backgroundRowCount, 31));
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);

    // Runs from -1 to filterCategoryCount, one past each end of the valid range. Those values must
    // show every row.
    for (int category = -1; category <= filterCategoryCount; ++category) {
        QList<int> expected;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (::matchesCategory(category, model.fileAt(row)))
                expected << row;
        }
        // Each category that narrowsByCategory names must hold some but not all rows, so its check
        // means something.
        if (narrowsByCategory(category))
            QVERIFY2(!expected.isEmpty() && expected.size() < model.rowCount(), qPrintable(QString::number(category)));
        proxy.setCategory(category);
        QList<int> shown = proxyOrder(proxy);
        // Sorted so the comparison is of row sets, independent of display order.
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown.size(), expected.size());
        QVERIFY2(shown == expected, qPrintable(QString::number(category)));
    }
}

// The table view on its own: the files selected before a filter change come
// back when they are shown again, a user's click in between replaces them, and
// after many rows are removed the remembered files that stay are selected.
void TestMediaTable::tableViewRemembersItsSelection()
{
    const QList<MediaFile> files = generateMediaFiles(400, 41);
    MediaTableModel model;
    model.setFiles(files);
    MediaFilterProxy proxy;
    proxy.setSourceModel(&model);
    // The view takes the model and the proxy. The next checks cover its font, sortable header and
    // custom context menu.
    MediaTableView view(&model, &proxy);
    QCOMPARE(view.font().family(), QStringLiteral("Consolas"));
    QVERIFY(view.isSortingEnabled());
    QCOMPARE(view.contextMenuPolicy(), Qt::CustomContextMenu);

    const auto selectedPaths = [&] {
        QStringList paths;
        for (const MediaFile& file : view.selectedFiles())
            paths << file.filePath;
        paths.sort();
        return paths;
    };
    // An audio file and a video file, by their visible rows.
    int audio = -1;
    int video = -1;
    // Scans visible rows for the first audio and the first video file, stopping once both are
    // found.
    for (int row = 0; row < proxy.rowCount() && (audio < 0 || video < 0); ++row) {
        const int kind = view.fileAtProxyRow(row).kind;
        if (kind == 1 && audio < 0)
            audio = row;
        if (kind == 0 && video < 0)
            video = row;
    }
    QVERIFY(audio >= 0 && video >= 0);
    QStringList both = {view.fileAtProxyRow(audio).filePath, view.fileAtProxyRow(video).filePath};
    both.sort();
    // selectionFromRows turns the two proxy rows into one selection, applied in a single call.
    view.selectionModel()->select(view.selectionFromRows({std::min(audio, video), std::max(audio, video)}),
                                  QItemSelectionModel::Select);
    QCOMPARE(selectedPaths(), both);

    // keepSelectionAcross wraps a filter change. On the audio tab only the audio file is visible,
    // so one row is selected.
    view.keepSelectionAcross([&] { proxy.setCategory(2); });
    QCOMPARE(view.selectedRowCount(), 1);
    // Back on all files, both remembered files are selected again.
    view.keepSelectionAcross([&] { proxy.setCategory(0); });
    QCOMPARE(selectedPaths(), both);

    // Many rows removed (every other one, the two selected files kept or not).
    QSet<QString> gone;
    QStringList stay;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (i % 2 == 0)
            gone << files.at(i).filePath;
    }
    // stay holds those of the two files whose source rows are odd, which the removal keeps.
    for (const QString& path : std::as_const(both)) {
        if (!gone.contains(path))
            stay << path;
    }
    QSignalSpy restored(&view, &MediaTableView::selectionRestored);
    // The removal restores the selection once, to the surviving remembered files.
    model.removeFilesByPath(gone);
    QCOMPARE(restored.count(), 1);
    QCOMPARE(selectedPaths(), stay);
    // forgetFiles drops the removed paths from the remembered set, so later tab round trips bring
    // back only stay.
    view.forgetFiles(gone);
    view.keepSelectionAcross([&] { proxy.setCategory(1); });
    view.keepSelectionAcross([&] { proxy.setCategory(0); });
    QCOMPARE(selectedPaths(), stay);

    // The user's own choice replaces what was remembered.
    view.selectionModel()->clearSelection();
    // A selection made directly replaces the remembered files. After a filter change, only row 5's
    // file is selected.
    view.selectRow(5);
    const QString chosen = view.fileAtProxyRow(5).filePath;
    view.keepSelectionAcross([&] { proxy.setCategory(0); });
    QCOMPARE(selectedPaths(), QStringList{chosen});
}
