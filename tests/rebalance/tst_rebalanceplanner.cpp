/*
 * Tests the rebalance planner and the helpers it rests on: MxfFolderId's parsing and naming of
 * numbered folders, groupByMxfRoot, and Rebalancer::computePlan. buildLayout turns a compact
 * layout string into files on disk plus the scan's MediaFile list in tree.files. computePlan runs
 * on that list, and summarise condenses its moves into sorted "clip:from>to=count" strings that
 * the layouts table compares against. Further checks confirm that planning leaves the disk
 * untouched and that the plan's folders come in order with their counts. For random layouts, the
 * moves are applied on paper to check the 4999-file ceiling and that small clips end in one
 * folder.
 */
#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>

#include "rebalance/mxffolderid.h"
#include "rebalance/rebalancer.h"
#include "rebalance/scannedmxfroot.h"
#include "tests/support/rebalancetree.h"
#include "tests/support/temporaryhome.h"
#include "tests/support/wine.h"

namespace {

// "1:A*10,~20,_*5,W*5.wav,@name=A;2:A*2" - folders separated by ";", each
// with clips (id*count, optional extension), "~n" files the scan does not
// list, "_*n" files without master mob id and "@name=clip" one named file.
void buildLayout(RebalanceTree& tree, const QString& layout)
{
    for (const QString& folderSpec : layout.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The last colon splits the name from its items, so "Quarantined Files:A*3" names the
        // folder "Quarantined Files". A spec with no colon, or one ending in a colon such as "2:",
        // makes an empty folder.
        const qsizetype colon = folderSpec.lastIndexOf(QLatin1Char(':'));
        const QString folder = colon < 0 ? folderSpec : folderSpec.left(colon);
        tree.addFolder(folder);
        if (colon < 0)
            continue;
        for (const QString& item : folderSpec.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (item.startsWith(QLatin1Char('~'))) {
                tree.addUnlisted(folder, item.mid(1).toInt());
            } else if (item.startsWith(QLatin1Char('@'))) {
                const QStringList parts = item.mid(1).split(QLatin1Char('='));
                // "@A9.mxf=A" makes one file named A9.mxf for clip A. Without "=", parts.value(1)
                // is empty and the file has no clip.
                tree.addFile(folder, parts[0], parts.value(1));
            } else {
                const QStringList parts = item.split(QLatin1Char('*'));
                // In "W*5.wav" the count is 5 and the extension ".wav"; "A*10" has no dot and gets
                // ".mxf". A clip written "_" is passed on as an empty id, giving files without a
                // master mob id.
                const qsizetype dot = parts[1].indexOf(QLatin1Char('.'));
                const int count = (dot < 0 ? parts[1] : parts[1].left(dot)).toInt();
                const QString extension = dot < 0 ? QStringLiteral(".mxf") : parts[1].mid(dot);
                tree.addClip(folder, parts[0] == QLatin1String("_") ? QString() : parts[0], count, extension);
            }
        }
    }
}

// The most files a layout puts in one folder.
int largestFolder(const QString& layout)
{
    // Counts listed, unlisted and named files alike, so "1:A*10,X*3990;2:A*2" gives 4000. layouts
    // uses the result to decide on SKIP_UNDER_WINE.
    int largest = 0;
    for (const QString& folderSpec : layout.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = folderSpec.lastIndexOf(QLatin1Char(':'));
        int files = 0;
        for (const QString& item : folderSpec.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (item.startsWith(QLatin1Char('~')))
                files += item.mid(1).toInt();
            else if (item.startsWith(QLatin1Char('@')))
                files += 1;
            else
                files += item.section(QLatin1Char('*'), 1).section(QLatin1Char('.'), 0, 0).toInt();
        }
        largest = std::max(largest, files);
    }
    return largest;
}

QString clipOf(const RebalanceTree& tree, const QString& masterMobId)
{
    // Maps a master mob id back to the layout letter it was made from. An empty id shows as "_"
    // and any other id as "?", so a summary row with "?" cannot match.
    for (const char* clip : {"A", "B", "C", "D", "E", "W", "X", "Y", "Z"})
        if (RebalanceTree::masterMobIdOf(QLatin1String(clip)) == masterMobId)
            return QLatin1String(clip);
    Q_UNUSED(tree);
    return masterMobId.isEmpty() ? QStringLiteral("_") : QStringLiteral("?");
}

// Moves summed up per clip, source folder and target: "A:2>1=2".
QStringList summarise(const RebalanceTree& tree, const RebalancePlan& plan)
{
    QMap<QString, int> counts;
    for (const RebalanceMove& move : plan.moves) {
        // The source folder is the name of the directory holding srcPath, and the target is
        // printed with folderName, giving keys like "A:Edit14.2>Edit14.1".
        const QString from = QFileInfo(QFileInfo(move.srcPath).absolutePath()).fileName();
        counts[QStringLiteral("%1:%2>%3")
                   .arg(clipOf(tree, move.masterMobId), from, MxfFolderId::folderName(move.target))] += 1;
    }
    // QMap keeps its keys sorted, so expected lists follow that order: "A:5>Edit14.1" comes before
    // "A:Edit14.2>Edit14.1" because '5' sorts before 'E'.
    QStringList result;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        result.append(QStringLiteral("%1=%2").arg(it.key()).arg(it.value()));
    return result;
}

QStringList folderNames(const QList<MxfFolderId>& ids)
{
    QStringList names;
    for (const MxfFolderId& id : ids)
        names.append(MxfFolderId::folderName(id));
    return names;
}

bool isMediaName(const QString& name)
{
    // Hidden names never count. For other names, each marker is cut at its last occurrence, so
    // "A9.mxf.__movereplace_0123abcd" is judged as "A9.mxf", and extensions match in any case.
    if (name.startsWith(QLatin1Char('.')))
        return false;
    QString judged = name;
    for (const char* marker : {".__copyreplace_", ".__movereplace_", ".__rebalprobe_"}) {
        const qsizetype pos = judged.lastIndexOf(QLatin1String(marker));
        if (pos > 0)
            judged = judged.left(pos);
    }
    for (const char* ext : {".mxf", ".omf", ".aif", ".wav"})
        if (judged.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    return false;
}

// Folder name -> media files on disk.
QHash<QString, int> diskCounts(const QString& mxfRoot)
{
    QHash<QString, int> counts;
    // Every subfolder gets an entry, zero included. Unlisted files are on disk and count here even
    // though the scan does not list them.
    for (const QString& folder : QDir(mxfRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        int n = 0;
        for (const QString& name : QDir(mxfRoot + QLatin1Char('/') + folder).entryList(QDir::Files))
            n += isMediaName(name) ? 1 : 0;
        counts.insert(folder, n);
    }
    return counts;
}

// Path, size and modification time of every entry, hidden and system ones included, sorted. Two
// listings compare equal only if nothing was created, removed, resized or touched.
QStringList listing(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries.append(QStringLiteral("%1|%2|%3")
                           .arg(info.filePath())
                           .arg(info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    entries.sort();
    return entries;
}

} // namespace

class TestRebalancePlanner : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        setTemporaryHome(TemporaryHome::under(home.path()));
    }

    void parse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("number");
        // A valid name is an optional prefix and dot followed by a positive int without sign,
        // blanks or leading zero. The prefix runs to the last dot, so "a.b.12" gives "a.b" and 12,
        // and "1.5" gives prefix "1".
        QTest::newRow("plain") << "1" << true << "" << 1;
        QTest::newRow("prefixed") << "Edit14.7" << true << "Edit14" << 7;
        QTest::newRow("dotted prefix") << "a.b.12" << true << "a.b" << 12;
        QTest::newRow("number prefix") << "1.5" << true << "1" << 5;
        QTest::newRow("largest int") << "2147483647" << true << "" << INT_MAX;
        QTest::newRow("past largest int") << "2147483648" << false << "" << 0;
        QTest::newRow("zero") << "0" << false << "" << 0;
        QTest::newRow("negative") << "-3" << false << "" << 0;
        QTest::newRow("leading zero") << "01" << false << "" << 0;
        QTest::newRow("plus") << "+5" << false << "" << 0;
        QTest::newRow("trailing space") << "5 " << false << "" << 0;
        QTest::newRow("leading space") << " 5" << false << "" << 0;
        QTest::newRow("prefixed leading zero") << "Edit14.07" << false << "" << 0;
        QTest::newRow("trailing dot") << "Edit14." << false << "" << 0;
        QTest::newRow("leading dot") << ".5" << false << "" << 0;
        QTest::newRow("words") << "Quarantined Files" << false << "" << 0;
        QTest::newRow("empty") << "" << false << "" << 0;
        QTest::newRow("hex") << "0x10" << false << "" << 0;
    }

    void parse()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(QString, prefix);
        QFETCH(int, number);
        const std::optional<MxfFolderId> id = MxfFolderId::parse(name);
        QCOMPARE(id.has_value(), valid);
        if (valid) {
            QCOMPARE(id->prefix, prefix);
            QCOMPARE(id->number, number);
            // Every valid name must print back unchanged through folderName.
            QCOMPARE(MxfFolderId::folderName(*id), name);
        }
    }

    void idsAndKeys()
    {
        QCOMPARE(MxfFolderId::folderName(MxfFolderId{QString(), 12}), QStringLiteral("12"));
        QCOMPARE(MxfFolderId::folderName(MxfFolderId{QStringLiteral("Edit"), 3}), QStringLiteral("Edit.3"));
        // fromFilePath reads the folder that holds the file. A file directly under MXF has "MXF"
        // as its folder, which does not parse.
        const auto fromFile = MxfFolderId::fromFilePath(QStringLiteral("/v/Avid MediaFiles/MXF/Edit14.2/a.mxf"));
        QVERIFY(fromFile);
        QCOMPARE(fromFile->prefix, QStringLiteral("Edit14"));
        QCOMPARE(fromFile->number, 2);
        QVERIFY(!MxfFolderId::fromFilePath(QStringLiteral("/v/Avid MediaFiles/MXF/a.mxf")));

        const MxfFolderId lower{QStringLiteral("edit"), 1};
        const MxfFolderId upper{QStringLiteral("Edit"), 1};
        // Prefixes compare with case. The set shows that hashing agrees with ==: the two equal
        // "edit" ids collapse into one entry, leaving 2.
        QVERIFY(!(lower == upper));
        QSet<MxfFolderId> set{lower, upper, MxfFolderId{QStringLiteral("edit"), 1}};
        QCOMPARE(set.size(), 2);

        // Files with the same master mob id share a key whatever their path. With an empty id the
        // path decides, so each file without an id forms a group of its own.
        QCOMPARE(Rebalancer::groupKey(QStringLiteral("m"), QStringLiteral("/a")),
                 Rebalancer::groupKey(QStringLiteral("m"), QStringLiteral("/b")));
        QVERIFY(Rebalancer::groupKey(QString(), QStringLiteral("/a"))
                != Rebalancer::groupKey(QString(), QStringLiteral("/b")));
    }

    // The scan's files by MXF root, as the rebalance lists them: a folder met
    // again after another one joins its root, files outside any MXF root and
    // records without a path belong to none, and labels are made unique.
    void scannedRoots()
    {
        // Paths as the scan gives them: absolute, with a drive on Windows.
        const QString top = QDir::rootPath().chopped(1);
        // QDir::rootPath() is "/" on Unix and a drive such as "C:/" on Windows; top drops the last
        // character, so at() prefixes "" or "C:" to the slash-led paths.
        auto at = [&top](const char* path) { return top + QLatin1String(path); };
        auto file = [](const QString& path, const QString& volumeName, const QString& volumeRoot) {
            MediaFile f;
            f.filePath = path;
            f.volumeName = volumeName;
            f.volumeRoot = volumeRoot;
            return f;
        };
        const QList<MediaFile> files{
            file(at("/a/Avid MediaFiles/MXF/1/x.mxf"), "Media", at("/a")),
            file(at("/a/Avid MediaFiles/MXF/2/y.mxf"), "Media", at("/a")),
            file(at("/b/Other/1/z.mxf"), "Media", at("/b")),
            file(at("/b/Avid MediaFiles/mxf/1/z.mxf"), "Media", at("/b")),
            file(at("/a/Avid MediaFiles/MXF/1/w.mxf"), "Media", at("/a")),
            file(QString(), "Media", at("/a")),
            file(at("/mnt/Drive9/Avid MediaFiles/MXF/3/v.mxf"), QString(), at("/mnt/Drive9")),
            file(at("/z/MXF/4/u.mxf"), QString(), QString()),
            file(at("/b/Avid MediaFiles/mxf/1/t.mxf"), "Media", at("/b")),
        };
        const QList<ScannedMxfRoot> roots = groupByMxfRoot(files);
        // Row 4 returns to /a after /b and joins root 0. Row 2 lies in no MXF folder and row 5 has
        // no path. A lower-case "mxf" still counts as an MXF folder. A second root labelled
        // "Media" becomes "Media (2)". A root without volume name is labelled "Drive9". One with
        // neither name nor volume root takes its path as label and gets no rescan root.
        QCOMPARE(roots.size(), 4);
        QCOMPARE(roots[0].path, at("/a/Avid MediaFiles/MXF"));
        QCOMPARE(roots[0].label, QStringLiteral("Media"));
        QCOMPARE(roots[0].rescanRoot, at("/a"));
        QCOMPARE(roots[0].rows, (QList<qsizetype>{0, 1, 4}));
        QCOMPARE(roots[1].path, at("/b/Avid MediaFiles/mxf"));
        QCOMPARE(roots[1].label, QStringLiteral("Media (2)"));
        QCOMPARE(roots[1].rows, (QList<qsizetype>{3, 8}));
        QCOMPARE(roots[2].label, QStringLiteral("Drive9"));
        QCOMPARE(roots[2].rows, (QList<qsizetype>{6}));
        QCOMPARE(roots[3].label, at("/z/MXF"));
        QCOMPARE(roots[3].rescanRoot, QString());
        QCOMPARE(roots[3].rows, (QList<qsizetype>{7}));
        QVERIFY(groupByMxfRoot({}).isEmpty());
    }

    void missingRoot()
    {
        // A root that does not exist gives an empty plan that still carries the root and volume
        // name passed in.
        const RebalancePlan plan =
            Rebalancer::computePlan(home.filePath("nowhere/MXF"), QStringLiteral("Vol"), QList<MediaFile>());
        QCOMPARE(plan.mxfRoot, home.filePath("nowhere/MXF"));
        QCOMPARE(plan.volumeName, QStringLiteral("Vol"));
        QVERIFY(plan.folders.isEmpty());
        QVERIFY(plan.moves.isEmpty());
        QVERIFY(plan.newFolders.isEmpty());
    }

    void layouts_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QStringList>("newFolders");

        // In "stragglers join home", folder 1 holds 4000 files and takes A's 2 strays to reach
        // 4002. In "home full" it holds 4998, so A's 10 files go to folder 2 instead.
        QTest::newRow("every clip in one folder") << "1:A*3000;2:B*2000" << QStringList() << QStringList();
        QTest::newRow("stragglers join home") << "1:A*10,X*3990;2:A*2" << QStringList{"A:2>1=2"} << QStringList();
        QTest::newRow("home full, next folder takes the clip")
            << "1:A*10,X*4988;2:A*2,Y*1998" << QStringList{"A:1>2=10"} << QStringList();
        QTest::newRow("majority prefix") << "Edit14.1:A*3;Edit14.2:A*3;5:A*3"
                                         << QStringList{"A:5>Edit14.1=3", "A:Edit14.2>Edit14.1=3"} << QStringList();
        QTest::newRow("tie goes to the smaller prefix")
            << "4:A*2;Edit.1:A*2" << QStringList{"A:Edit.1>4=2"} << QStringList();
        QTest::newRow("lowest number, not the fullest") << "1:A*1;9:A*50" << QStringList{"A:9>1=50"} << QStringList();
        // Unlisted files count: folder 1 holds 4990 + 20 = 5010, so A leaves whole for folder 8,
        // the first number above the highest, 7. B then takes folder 9.
        QTest::newRow("new folders above the highest")
            << "1:A*4990,~20;2:B*4990,~20;7:C*10" << QStringList{"A:1>8=4990", "B:2>9=4990"} << QStringList{"8", "9"};
        QTest::newRow("prefixed new folder") << "Edit14.1:A*4990,~20;Edit14.2:B*4995;Edit14.3:C*4995"
                                             << QStringList{"A:Edit14.1>Edit14.4=4990"} << QStringList{"Edit14.4"};
        // Folder 1 holds 9 × 200 + 3400 = 5200 files. Moving two 200-file clips brings it to 4800,
        // and the 3400 files without a clip stay where they are.
        QTest::newRow("overfull folder of small clips")
            << "1:A*200,B*200,C*200,D*200,E*200,W*200,X*200,Y*200,Z*200,_*3400;2:"
            << QStringList{"A:1>2=200", "B:1>2=200"} << QStringList();
        // 12000 files go to new folders in chunks of at most 4999: 4999 + 4999 + 2002.
        QTest::newRow("large clip in chunks")
            << "1:A*12000" << QStringList{"A:1>2=4999", "A:1>3=4999", "A:1>4=2002"} << QStringList{"2", "3", "4"};
        QTest::newRow("clip of exactly 4999 leaves its full home")
            << "1:A*4999" << QStringList{"A:1>2=4999"} << QStringList{"2"};
        QTest::newRow("lone files stay below 5000") << "1:_*4999" << QStringList() << QStringList();
        // 5000 files without a clip: one of them leaves, which brings the folder to 4999.
        QTest::newRow("one lone file leaves at 5000") << "1:_*5000" << QStringList{"_:1>2=1"} << QStringList{"2"};
        QTest::newRow("quarantine and loose files never move")
            << "Quarantined Files:A*3;1:A*2" << QStringList() << QStringList();
        QTest::newRow("audio files count and move") << "1:W*5.wav,A*1000,B*1000,C*1000,D*1000,E*1000;2:W*1001"
                                                    << QStringList{"A:1>2=1000", "W:1>2=5"} << QStringList();
        // Folder 1 holds 4000 + 999 + 2 = 5001 media files only because ".MXF" and ".OMF" match in
        // any case. A leaves, and C's single file in folder 2 joins folder 1.
        QTest::newRow("upper-case and other media extensions count")
            << "1:A*4000.MXF,B*999.aif,C*2.OMF;2:C*1" << QStringList{"A:1>2=4000", "C:2>1=1"} << QStringList();
        // The hidden file is not counted, so folder 1 holds 4998 and has room for B's one file;
        // the hidden file itself is not moved.
        QTest::newRow("hidden names do not count")
            << "1:A*4998,@.hidden.mxf=B;2:B*1" << QStringList{"B:2>1=1"} << QStringList();
        // The parked and probe names belong to clip A but stay in place and draw no move of A's
        // files.
        QTest::newRow("parked file stays")
            << "1:A*3;2:@A9.mxf.__movereplace_0123abcd=A" << QStringList() << QStringList();
        QTest::newRow("probe file stays") << "1:A*3;2:@A9.mxf.__rebalprobe_0b6e1f9a-9d0c-4c1e-8f3f-3d0f2b9b7a11=A,B*2"
                                          << QStringList() << QStringList();
        // Folder 2147483647 is over the limit, but no higher number exists, so nothing moves. In
        // the next row only one chunk fits, in 2147483647, and 1001 files stay behind.
        QTest::newRow("no folder past the largest int") << "2147483647:A*4990,~20" << QStringList() << QStringList();
        QTest::newRow("no chunk past the largest int")
            << "2147483646:A*6000" << QStringList{"A:2147483646>2147483647=4999"} << QStringList{"2147483647"};
    }

    void layouts()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, moves);
        QFETCH(QStringList, newFolders);
        // Layouts with a folder of more than 2000 files are skipped under Wine; see
        // wineLargeFolderDifference.
        if (largestFolder(layout) > 2000)
            SKIP_UNDER_WINE(wineLargeFolderDifference);
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        buildLayout(tree, layout);
        const QStringList before = listing(tmp.path());

        const RebalancePlan plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Vol"), tree.files);

        QCOMPARE(summarise(tree, plan), moves);
        QCOMPARE(folderNames(plan.newFolders), newFolders);
        // The listing must be identical afterwards, showing that planning only reads.
        QCOMPARE(listing(tmp.path()), before);

        // Found folders in name order, then the new ones in allocation order,
        // each counting what the scan lists as media.
        const QHash<QString, int> onDisk = diskCounts(tree.mxfRoot());
        QStringList found = onDisk.keys();
        found.sort();
        QCOMPARE(plan.folders.size(), found.size() + newFolders.size());
        for (qsizetype i = 0; i < plan.folders.size(); ++i) {
            const RebalanceFolder& folder = plan.folders[i];
            QCOMPARE(folder.name, i < found.size() ? found[i] : newFolders[i - found.size()]);
            QCOMPARE(folder.isNew, i >= found.size());
            QCOMPARE(folder.mxfCount, onDisk.value(folder.name));
            QCOMPARE(folder.isNumbered, MxfFolderId::parse(folder.name).has_value());
        }
    }

    void inOutCountsAndBytes()
    {
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"), true);
        buildLayout(tree, QStringLiteral("1:A*10,X*3990;2:A*2;Quarantined Files:A*4"));
        // Folder 2's files weigh 1000 bytes and all others 7. The two moves therefore carry 2000
        // bytes, and folder 1's 4000 files weigh 28000.
        for (MediaFile& file : tree.files)
            file.sizeBytes = file.folder == QLatin1String("2") ? 1000 : 7;
        const RebalancePlan plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Vol"), tree.files);
        QCOMPARE(plan.moves.size(), 2);
        QCOMPARE(plan.moves[0].size, 1000);
        QCOMPARE(plan.moves[0].masterMobId, RebalanceTree::masterMobIdOf(QStringLiteral("A")));
        QCOMPARE(plan.folders.size(), 3);
        const RebalanceFolder& one = plan.folders[0];
        const RebalanceFolder& two = plan.folders[1];
        const RebalanceFolder& quarantine = plan.folders[2];
        QCOMPARE(one.name, QStringLiteral("1"));
        QCOMPARE(one.bytes, 4000 * 7);
        QCOMPARE(one.inCount, 2);
        QCOMPARE(one.inBytes, 2000);
        QCOMPARE(one.outCount, 0);
        QCOMPARE(two.bytes, 2000);
        QCOMPARE(two.outCount, 2);
        QCOMPARE(two.outBytes, 2000);
        // Quarantined Files is not numbered: its four files are counted, but its bytes are
        // reported as 0 and its id number is 0.
        QCOMPARE(quarantine.name, QStringLiteral("Quarantined Files"));
        QVERIFY(!quarantine.isNumbered);
        QCOMPARE(quarantine.mxfCount, 4);
        QCOMPARE(quarantine.bytes, 0);
        QCOMPARE(quarantine.id.number, 0);
    }

    void randomLayoutInvariants_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void randomLayoutInvariants()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QTemporaryDir tmp;
        RebalanceTree tree(tmp.filePath("Vol"));
        const QStringList prefixes{QString(), QStringLiteral("Edit"), QStringLiteral("Bay.2")};
        QStringList folders;
        for (const QString& prefix : prefixes) {
            // Each prefix gets 1 to 5 folders whose numbers rise by 1 to 3, leaving gaps such as
            // "Edit.2" followed by "Edit.5". "Bay.2" puts a dot inside the prefix.
            const int count = 1 + random.bounded(5);
            int number = 0;
            for (int i = 0; i < count; ++i) {
                number += 1 + random.bounded(3);
                folders.append(MxfFolderId::folderName(MxfFolderId{prefix, number}));
            }
        }
        folders.append(QStringLiteral("Quarantined Files"));
        // Folders of up to 7,000 files, past the 5,000-file limit; under Wine
        // up to 2,000 (wineLargeFolderDifference).
        const int mostFilesInAFolder = runningUnderWine() ? 2000 : 7000;
        QSet<QString> withUnlisted;
        int clip = 0;
        for (const QString& folder : std::as_const(folders)) {
            tree.addFolder(folder);
            const int target = random.bounded(mostFilesInAFolder);
            int filled = 0;
            while (filled < target) {
                const int roll = random.bounded(100);
                const QString clipId = QStringLiteral("c%1").arg(++clip);
                int size;
                // 2% of clips are large (4999 to 7998 files), 8% medium (500 to 1999) and the rest
                // 1 to 60.
                if (roll < 2) {
                    size = 4999 + random.bounded(3000);
                } else if (roll < 10) {
                    size = 500 + random.bounded(1500);
                } else {
                    size = 1 + random.bounded(60);
                }
                // Lets filled pass target by at most one: with target 100 and 95 filled, a 30-file
                // clip becomes 6.
                size = std::min(size, target - filled + 1);
                // Some clips are spread over a second folder.
                const int spread = random.bounded(100) < 15 ? random.bounded(size + 1) : 0;
                // For 15% of clips, spread is 0 to size files. These go under the same clip id to
                // a random folder, which may be the clip's own folder or Quarantined Files. A
                // quarter of the clips get ".wav".
                tree.addClip(folder, clipId, size - spread,
                             random.bounded(4) == 0 ? QStringLiteral(".wav") : QStringLiteral(".mxf"));
                if (spread > 0)
                    tree.addClip(folders[random.bounded(folders.size())], clipId, spread);
                filled += size;
                if (random.bounded(100) < 5)
                    tree.addLone(folder, 1 + random.bounded(20));
            }
            // Unlisted files are not in tree.files and so can never be moved. Their folders are
            // exempt from the per-folder ceiling check below.
            if (random.bounded(100) < 15) {
                tree.addUnlisted(folder, 1 + random.bounded(50));
                withUnlisted.insert(folder);
            }
        }

        const RebalancePlan plan = Rebalancer::computePlan(tree.mxfRoot(), QStringLiteral("Vol"), tree.files);

        // Apply the plan on paper to what is on disk.
        QHash<QString, QString> folderOf;
        QHash<QString, QString> clipOfPath;
        // folderOf starts at each file's scanned folder and follows the moves, so it ends at each
        // file's planned place.
        for (const MediaFile& file : std::as_const(tree.files)) {
            folderOf.insert(file.filePath, file.folder);
            clipOfPath.insert(file.filePath, file.masterMobId);
        }
        QHash<QString, int> counts = diskCounts(tree.mxfRoot());
        QSet<QString> targets;
        QSet<QString> moved;
        for (const RebalanceMove& move : plan.moves) {
            // A file may be moved at most once, and never into the folder it is already in.
            QVERIFY2(!moved.contains(move.srcPath), qPrintable(move.srcPath));
            moved.insert(move.srcPath);
            const QString to = MxfFolderId::folderName(move.target);
            QVERIFY(folderOf.value(move.srcPath) != to);
            counts[folderOf.value(move.srcPath)] -= 1;
            counts[to] += 1;
            folderOf[move.srcPath] = to;
            targets.insert(to);
        }
        for (const RebalanceFolder& folder : plan.folders) {
            // The plan's own bookkeeping must match: scanned count plus moves in minus moves out
            // equals the count after applying the moves.
            QCOMPARE(folder.mxfCount + folder.inCount - folder.outCount, counts.value(folder.name));
            if (!folder.isNumbered)
                continue;
            // Numbered folders without unlisted files, and every folder that receives a move, must
            // end at 4999 or fewer.
            if (!withUnlisted.contains(folder.name))
                QVERIFY2(counts.value(folder.name) <= 4999, qPrintable(folder.name));
        }
        for (const QString& target : std::as_const(targets))
            QVERIFY2(counts.value(target) <= 4999, qPrintable(target));

        QHash<QString, QSet<QString>> clipFolders;
        QHash<QString, int> clipSizes;
        for (const MediaFile& file : std::as_const(tree.files)) {
            // Only files with a master mob id in numbered folders are counted. Any clip with fewer
            // than 4999 such files must end in a single folder.
            if (file.masterMobId.isEmpty() || !MxfFolderId::parse(file.folder))
                continue;
            clipFolders[file.masterMobId].insert(folderOf.value(file.filePath));
            clipSizes[file.masterMobId] += 1;
        }
        for (auto it = clipFolders.cbegin(); it != clipFolders.cend(); ++it) {
            if (clipSizes.value(it.key()) < 4999)
                QVERIFY2(it.value().size() == 1, qPrintable(it.key()));
        }
    }
};

QTEST_GUILESS_MAIN(TestRebalancePlanner)
#include "tst_rebalanceplanner.moc"
