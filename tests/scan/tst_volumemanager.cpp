/*
 * Tests the volume listing from pure helpers up to the polling manager. Value-level cases feed
 * hand-made VolumeInfo and MountedVolume records to the classifier, comparator, size floor, list
 * builder and change check. Machine-level cases compare readings of the real mount table on a
 * private copy that initTestCase must set up first. Polling cases swap in a lister and watch the
 * manager's QFutureWatcherBase and QTimer children. The remoteAsked and remoteAnswer globals let
 * the classifier cases see whether the injected remote check was consulted.
 */
#include <QtTest>

#include <QDir>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "core/mediafile.h"
#include "platform/volumekind.h"
#include "scan/volumemanager.h"
#include "tests/support/privatemounts.h"

#include <algorithm>
#include <atomic>

namespace {

// Counts calls to fakeRemote; volumeKindOf resets it before each row so a row can tell whether the
// classifier had to consult the remote check at all.
int remoteAsked = 0;
// What fakeRemote answers, set from the row's remote column before each classification.
bool remoteAnswer = false;

// Stands in for the platform's remote check handed to volumeKindOf; it ignores the path and only
// records that it was asked.
bool fakeRemote(const QString&)
{
    ++remoteAsked;
    return remoteAnswer;
}

// Builds a VolumeInfo by value with 1 GB total and nothing used unless given, for cases that test
// ordering and change checks without touching the disk.
VolumeInfo volume(const QString& name, const QString& root, const QString& kind, bool avid, qint64 total = 1000000000,
                  qint64 used = 0)
{
    VolumeInfo v;
    v.name = name;
    v.rootPath = root;
    v.kind = kind;
    v.hasAvidMediaFiles = avid;
    v.totalBytes = total;
    v.usedBytes = used;
    return v;
}

// Builds a MountedVolume as a storage listing would report it, always valid, with a quarter of the
// total free. A listed volume's used bytes are then total minus total/4: for 4e12 total, 1e12 free
// gives 3e12 used.
MountedVolume mount(const QString& root, qint64 total, const QString& displayName = QString(),
                    const QString& name = QString(), bool ready = true, const QByteArray& type = "ext4")
{
    MountedVolume m;
    m.rootPath = root;
    m.displayName = displayName;
    m.name = name;
    m.fileSystemType = type;
    m.bytesTotal = total;
    m.bytesAvailable = total / 4;
    m.valid = true;
    m.ready = ready;
    return m;
}

// Projects names in list order, so a single QCOMPARE checks both membership and sort order.
QStringList names(const QList<VolumeInfo>& list)
{
    QStringList out;
    for (const VolumeInfo& v : list)
        out.append(v.name);
    return out;
}

// Same as names, for root paths.
QStringList roots(const QList<VolumeInfo>& list)
{
    QStringList out;
    for (const VolumeInfo& v : list)
        out.append(v.rootPath);
    return out;
}

// The manager is expected to own exactly one future watcher; tests use its finished signal and
// isRunning to see when a poll runs. findChild returns null if there is none.
QFutureWatcherBase* watcherOf(VolumeManager& manager)
{
    return manager.findChild<QFutureWatcherBase*>();
}

// A lister that blocks until released, counting its calls.
struct GatedLister
{
    // Atomic because the lister is called from the thread that runs the poll while the test thread
    // reads the count.
    std::atomic<int> calls{0};
    // Starts with no permits, so every call blocks in acquire until the test releases one; a poll
    // therefore stays running as long as the test wants.
    QSemaphore gate;
    // Returned once the gate opens; it is read without a lock, so set it before any poll can
    // start.
    QList<VolumeInfo> result;

    // The lambda captures this, so the GatedLister must outlive every call; each case declares it
    // before the manager, so the manager (whose destruction waits for a running poll) goes first.
    std::function<QList<VolumeInfo>()> function()
    {
        return [this] {
            ++calls;
            gate.acquire();
            return result;
        };
    }
};

} // namespace

// Skips a case that needs the private mount table where none could be made.
#define REQUIRE_PRIVATE_MOUNTS()                                                                                       \
    do {                                                                                                               \
        if (!privateMounts)                                                                                            \
            QSKIP(qPrintable(noPrivateMounts));                                                                        \
    } while (false)

// Qt Test runs the private slots in declaration order as cases, initTestCase first, and the _data
// slots supply rows to the case of the same name.
class TestVolumeManager : public QObject
{
    Q_OBJECT

    // The cases that read the machine's real mount table compare two readings
    // of it; they run on a private copy, which mounts made and removed
    // elsewhere on the machine (other tests, the desktop) leave alone.
    bool privateMounts = false;
    // The reason enterPrivateMountTable gave when it could not make the private table;
    // REQUIRE_PRIVATE_MOUNTS skips with it.
    QString noPrivateMounts;

private slots:
    void initTestCase()
    {
        // First, before this test starts a thread of its own: the pool's
        // threads, started from here later, share the private table.
        privateMounts = enterPrivateMountTable(&noPrivateMounts);
        // The polling cases read QList<VolumeInfo> out of the QVariant arguments that QSignalSpy
        // records, which needs the media types known to the meta-type system.
        registerMediaMetaTypes();
        // listVolumes reads SystemDrive to hide the system volume; unsetting it here means no case
        // hides anything unless it sets the variable itself.
        qunsetenv("SystemDrive");
        // Turns on debug and info output for the volume category; QTest::ignoreMessage fails a
        // case when the expected message never arrives, so these messages must be emitted.
        QLoggingCategory::setFilterRules(QStringLiteral("clipharbour.volume.debug=true\nclipharbour.volume.info=true"));
    }

    // ---- classification and order, on values ----------------------------

    void volumeKindOf_data()
    {
        // The rows expect a nexis label in any case, or an avidfos/AvidFS file system type, to
        // give Nexis without asking the remote check. A root starting with two slashes or two
        // backslashes gives Network without asking. Only the remaining rows consult the check,
        // which then picks Network or Internal.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asksRemote");

        QTest::newRow("label NEXIS") << "NEXIS_WS01"
                                     << "/mnt/n" << QByteArray("ext4") << false << "Nexis" << false;
        QTest::newRow("label nexis lower case") << "my nexis pool"
                                                << "/mnt/n" << QByteArray("ext4") << false << "Nexis" << false;
        // The label wins over a remote type and a remote answer: still Nexis, and the check is
        // never asked.
        QTest::newRow("label Nexis mixed case, remote") << "Proj-Nexis"
                                                        << "/mnt/n" << QByteArray("cifs") << true << "Nexis" << false;
        QTest::newRow("avidfos") << "Media"
                                 << "/mnt/m" << QByteArray("avidfos") << true << "Nexis" << false;
        QTest::newRow("AvidFS upper case") << "Media"
                                           << "/mnt/m" << QByteArray("AvidFS") << false << "Nexis" << false;
        QTest::newRow("UNC root") << "share"
                                  << "\\\\server\\share" << QByteArray("cifs") << false << "Network" << false;
        QTest::newRow("network root as Qt writes it")
            << "share"
            << "//server/share" << QByteArray() << false << "Network" << false;
        // A drive letter can be remote; only the remote check, answering true here, tells it apart
        // from a local disk.
        QTest::newRow("mapped network drive") << "Projects"
                                              << "Z:/" << QByteArray("NTFS") << true << "Network" << true;
        QTest::newRow("local disk") << "Data"
                                    << "D:/" << QByteArray("NTFS") << false << "Internal" << true;
        // One leading backslash is not a network root, so the check is asked and its false answer
        // gives Internal.
        QTest::newRow("single backslash is no UNC") << "x"
                                                    << "\\x" << QByteArray() << false << "Internal" << true;
    }

    void volumeKindOf()
    {
        QFETCH(QString, name);
        QFETCH(QString, root);
        QFETCH(QByteArray, type);
        QFETCH(bool, remote);
        QFETCH(QString, kind);
        QFETCH(bool, asksRemote);

        remoteAsked = 0;
        remoteAnswer = remote;
        // The global function is named with :: because this slot has the same name and would hide
        // it inside the class.
        QCOMPARE(::volumeKindOf(name, root, type, fakeRemote), kind);
        QCOMPARE(remoteAsked > 0, asksRemote);
    }

    // Every order of the three inputs must sort the same way, so the comparator alone decides.
    // Avid volumes come first, then names compare case-insensitively, putting "Alpha" before
    // "alpha2".
    void sortOrder()
    {
        const QList<VolumeInfo> input{
            volume(QStringLiteral("Alpha"), QStringLiteral("/a"), QStringLiteral("Internal"), false),
            volume(QStringLiteral("alpha2"), QStringLiteral("/a2"), QStringLiteral("Internal"), false),
            volume(QStringLiteral("beta"), QStringLiteral("/b"), QStringLiteral("Internal"), true),
        };
        // next_permutation only visits all six orders when it starts from the ascending one.
        QList<int> order{0, 1, 2};
        do {
            QList<VolumeInfo> list;
            for (int i : order)
                list.append(input.at(i));
            std::sort(list.begin(), list.end(), volumeLess);
            QCOMPARE(names(list), (QStringList{"beta", "Alpha", "alpha2"}));
        } while (std::next_permutation(order.begin(), order.end()));

        // UTF-16 order of the lower-cased names, Avid volumes first among several.
        QList<VolumeInfo> list{
            volume(QStringLiteral("\u00c9diteur"), "/e", "Internal", false),
            volume(QStringLiteral("zeta"), "/z", "Internal", true),
            volume(QStringLiteral("Zed"), "/zd", "Network", false),
            volume(QStringLiteral("Avid"), "/av", "Nexis", true),
        };
        std::sort(list.begin(), list.end(), volumeLess);
        QCOMPARE(names(list), (QStringList{"Avid", "zeta", "Zed", QStringLiteral("\u00c9diteur")}));
    }

    // The floor is 500 MiB, 500 * 1024 * 1024 = 524288000 bytes; one byte below is refused and the
    // exact value is accepted.
    void sizeFloor_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("listed");
        QTest::newRow("499 MiB") << qint64(499) * 1024 * 1024 << false;
        QTest::newRow("500 MiB less a byte") << qint64(524288000 - 1) << false;
        QTest::newRow("500 MiB") << qint64(524288000) << true;
        QTest::newRow("2 TB") << qint64(2000000000000LL) << true;
    }

    void sizeFloor()
    {
        QFETCH(qint64, total);
        QFETCH(bool, listed);
        // The predicate and the list builder must agree, checked with one mount and neither a
        // system drive nor local folders.
        QCOMPARE(volumeLargeEnough(total), listed);
        const QList<VolumeInfo> list =
            buildVolumeList({mount(QStringLiteral("/media/usb"), total, QStringLiteral("STICK"))}, QString(), {});
        QCOMPARE(list.size(), listed ? 1 : 0);
    }

    void listingRules()
    {
        QTemporaryDir temp;
        const QString withAvid = temp.filePath(QStringLiteral("volA"));
        // buildVolumeList looks on disk for an "Avid MediaFiles" folder under each root, so this
        // one must really exist.
        QVERIFY(QDir().mkpath(withAvid + QStringLiteral("/Avid MediaFiles/MXF/1")));
        const qint64 big = qint64(4) * 1000 * 1000 * 1000 * 1000;
        const qint64 tooSmall = 100 * 1024 * 1024;

        const QList<MountedVolume> mounts{
            mount(QStringLiteral("/mnt/dup"), tooSmall, QStringLiteral("First")), // claims its root though too small
            mount(QStringLiteral("/mnt/dup"), big, QStringLiteral("Second")),
            mount(QStringLiteral("/mnt/notready"), big, QStringLiteral("NotReadyYet"), {}, false), // claims nothing
            mount(QStringLiteral("/mnt/notready"), big, QStringLiteral("ReadyNow")),
            mount(QStringLiteral("/mnt/named"), big, {}, QStringLiteral("label-only")),
            mount(QStringLiteral("/mnt/bare"), big),
            mount(withAvid, big, QStringLiteral("zz Avid Volume")),
            mount(QStringLiteral("/mnt/n"), big, QStringLiteral("Pool"), {}, true, "avidfos"),
            mount(QStringLiteral("/mnt/twice"), big, QStringLiteral("Twice")),
            mount(QStringLiteral("/mnt/twice"), big, QStringLiteral("Twice again")),
        };
        // Traced: /mnt/dup is claimed by the too-small First, so Second is dropped as well and
        // neither is listed. NotReadyYet claims nothing, so ReadyNow gets its root. A missing
        // display name falls back to the name, then to the root path. Only the first "Twice"
        // survives. The Avid volume leads despite "zz", and '/' sorts before letters.
        const QList<VolumeInfo> list = buildVolumeList(mounts, QString(), {});
        QCOMPARE(names(list), (QStringList{"zz Avid Volume", "/mnt/bare", "label-only", "Pool", "ReadyNow", "Twice"}));
        QCOMPARE(list.first().rootPath, withAvid);
        QVERIFY(list.first().hasAvidMediaFiles);
        QCOMPARE(list.first().totalBytes, big);
        // Used bytes come from total minus available: 4e12 - 1e12.
        QCOMPARE(list.first().usedBytes, big - big / 4);
        QCOMPARE(list.first().kind, QStringLiteral("Internal"));
        // Position three is Pool, made Nexis by its avidfos type alone.
        QCOMPARE(list.at(3).kind, QStringLiteral("Nexis"));

        // An invalid mount yields zero sizes from makeVolumeInfo and is left out of the list
        // entirely.
        MountedVolume invalid = mount(QStringLiteral("/mnt/x"), big);
        invalid.valid = false;
        const VolumeInfo none = makeVolumeInfo(QStringLiteral("x"), QStringLiteral("/mnt/x"), invalid);
        QCOMPARE(none.totalBytes, 0);
        QCOMPARE(none.usedBytes, 0);
        QVERIFY(buildVolumeList({invalid}, QString(), {}).isEmpty());
    }

    void systemDriveAndLocalFolders()
    {
        QTemporaryDir temp;
        const QString composer = temp.filePath(QStringLiteral("Documents/Avid Media Composer"));
        QVERIFY(QDir().mkpath(composer + QStringLiteral("/Avid MediaFiles")));
        const QString without = temp.filePath(QStringLiteral("Public/AvidMediaComposer"));
        QVERIFY(QDir().mkpath(without));
        // Stands for the system volume's root; it holds Avid media so the case shows that hiding
        // the system volume outranks the Avid rule.
        const QString sysRoot = temp.filePath(QStringLiteral("C"));
        QVERIFY(QDir().mkpath(sysRoot + QStringLiteral("/Avid MediaFiles")));
        const qint64 big = qint64(500) * 1000 * 1000 * 1000;
        // What every path of the test lies under: "/" here, the drive of the
        // temporary folder on Windows.
        const bool windows = QSysInfo::kernelType() == QLatin1String("winnt");
        // On Windows the first three characters of the temp path give its drive, such as "D:/"
        // from "D:/Users/...".
        const QString top = windows ? temp.path().left(3) : QStringLiteral("/");
        // Only a mount root; nothing is created there, since listing a mount does not need it on
        // disk.
        const QString data = top + QStringLiteral("data");

        const QList<MountedVolume> mounts{
            mount(sysRoot, big, QStringLiteral("System")),
            mount(data, big, QStringLiteral("Data")),
        };
        // Of these candidates, only composer holds an "Avid MediaFiles" folder. The expectations
        // show that only it is listed as a folder: the empty folder, the missing path and the
        // mount root data are not.
        const QStringList local{composer, without, temp.filePath(QStringLiteral("missing")), data};

        // The system volume goes although it holds Avid media; the local Avid
        // folder on it is listed under its folder name, outside the size rule.
        const QList<VolumeInfo> list = buildVolumeList(mounts, sysRoot.toUpper(), local);
        QCOMPARE(names(list), (QStringList{"Avid Media Composer", "Data"}));
        const VolumeInfo& folder = list.first();
        QCOMPARE(folder.rootPath, composer);
        QVERIFY(folder.hasAvidMediaFiles);
        // The folder's size comes from the storage the folder itself lies on, not from any entry
        // in the mounts list.
        QCOMPARE(folder.totalBytes, QStorageInfo(composer).bytesTotal());
        QVERIFY(folder.totalBytes > 0);

        // Every mount under the top is the system volume here; the folder stays.
        QCOMPARE(roots(buildVolumeList(mounts, top, local)), QStringList{composer});
        // Without a system drive, the system volume is listed (and sorts first
        // through its own Avid media; the folder name decides between the two).
        QCOMPARE(names(buildVolumeList(mounts, QString(), local)),
                 (QStringList{"Avid Media Composer", "System", "Data"}));
    }

    // The expectations make sameVolumes ignore used and total bytes but compare name
    // (case-sensitively), root, kind, the Avid flag, the count and the position of each entry.
    void changeDetection()
    {
        const QList<VolumeInfo> base{
            volume("Media", "/m", "Internal", true, 1000, 10),
            volume("Net", "/n", "Network", false, 2000, 20),
        };
        QList<VolumeInfo> sizes = base;
        sizes[0].usedBytes = 999;
        sizes[1].totalBytes = 1;
        QVERIFY(sameVolumes(base, sizes));
        QVERIFY(sameVolumes({}, {}));

        QList<VolumeInfo> other = base;
        other[1].kind = QStringLiteral("Nexis");
        QVERIFY(!sameVolumes(base, other));
        other = base;
        other[1].hasAvidMediaFiles = true;
        QVERIFY(!sameVolumes(base, other));
        other = base;
        other[0].name = QStringLiteral("media");
        QVERIFY(!sameVolumes(base, other));
        other = base;
        other[0].rootPath = QStringLiteral("/m2");
        QVERIFY(!sameVolumes(base, other));
        QVERIFY(!sameVolumes(base, base.mid(0, 1)));
        QList<VolumeInfo> swapped{base.at(1), base.at(0)};
        // Equal entries in another order count as a change, so the lists are compared position by
        // position.
        QVERIFY(!sameVolumes(base, swapped));
    }

    // ---- this machine's mounts ----------------------------------------------

    void listsThisMachine()
    {
        REQUIRE_PRIVATE_MOUNTS();
        // Runs on the private mount table, so the later QStorageInfo reading sees the same mounts.
        const QList<VolumeInfo> list = VolumeManager::listVolumes();
        QSet<QString> listed;
        for (const VolumeInfo& v : list) {
            QVERIFY2(!listed.contains(v.rootPath), qPrintable(v.rootPath));
            listed.insert(v.rootPath);
            QVERIFY(!v.name.isEmpty());
            QVERIFY(QStringList({"Internal", "Network", "Nexis"}).contains(v.kind));
            // The flag must match what is on disk now, so the builder checks each root rather than
            // trusting stale data.
            QCOMPARE(v.hasAvidMediaFiles, QDir(v.rootPath).exists(QStringLiteral("Avid MediaFiles")));
        }
        // listVolumes returns the list already sorted by the same comparator the GUI-free cases
        // use.
        QVERIFY(std::is_sorted(list.begin(), list.end(), volumeLess));

        // Every large, ready mount is there, with the size and kind its storage reports.
        for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
            if (!storage.isValid() || !storage.isReady())
                continue;
            // The lookup comes before the size check so that a small mount sharing a root with a
            // listed one is skipped rather than failed.
            const auto it = std::find_if(list.begin(), list.end(),
                                         [&](const VolumeInfo& v) { return v.rootPath == storage.rootPath(); });
            if (storage.bytesTotal() < minVolumeBytes)
                continue; // may still be listed through an earlier, larger mount of the same root
            QVERIFY2(it != list.end(), qPrintable(storage.rootPath()));
            QCOMPARE(it->totalBytes, storage.bytesTotal());
            QCOMPARE(it->kind, volumeKind(it->name, it->rootPath, storage));
            // Nexis is exempt because its label or type overrides the remote test; every other
            // volume must be Network exactly when isRemoteVolume says so.
            const QString expectedKind =
                isRemoteVolume(storage.rootPath()) ? QStringLiteral("Network") : QStringLiteral("Internal");
            if (it->kind != QLatin1String("Nexis"))
                QCOMPARE(it->kind, expectedKind);
        }
        if (QStorageInfo::root().isValid() && QStorageInfo::root().bytesTotal() >= minVolumeBytes)
            QVERIFY(listed.contains(QStringLiteral("/")));
    }

    void systemDriveHidesThisMachinesVolumes()
    {
        // Local Avid folders stay listed under a system drive, so they are exempted below.
        const QStringList local = localAvidFolders();
        // Every volume lies under "/" here; on Windows the system drive is
        // the drive of one volume.
        QByteArray drive = "/";
        // On Windows no single prefix covers all volumes; the drive letter of a listed non-folder
        // volume is taken instead, the last one found winning.
        if (QSysInfo::kernelType() == QLatin1String("winnt")) {
            drive.clear();
            for (const VolumeInfo& v : VolumeManager::listVolumes()) {
                if (!local.contains(v.rootPath) && v.rootPath.size() >= 2 && v.rootPath.at(1) == QLatin1Char(':'))
                    drive = v.rootPath.left(2).toLatin1();
            }
            if (drive.isEmpty())
                QSKIP("no drive is listed on this machine");
        }
        qputenv("SystemDrive", drive);
        const QList<VolumeInfo> list = VolumeManager::listVolumes();
        // Unset before the checks because a failing QVERIFY returns at once and would otherwise
        // leave the variable set for later cases.
        qunsetenv("SystemDrive");
        // Every listed root is either a local Avid folder or outside the system drive; on Linux,
        // with "/", that leaves only the folders.
        for (const VolumeInfo& v : list)
            QVERIFY2(local.contains(v.rootPath) || !v.rootPath.startsWith(QLatin1String(drive), Qt::CaseInsensitive),
                     qPrintable(v.rootPath));
    }

    void rootPathsFallBackToAFreshListing()
    {
        REQUIRE_PRIVATE_MOUNTS();
        VolumeManager manager;
        // With nothing stored, volumeRootPaths reads a fresh listing but keeps it out of volumes.
        QCOMPARE(manager.volumeRootPaths(), roots(VolumeManager::listVolumes()));
        QVERIFY(manager.volumes.isEmpty()); // not stored
        manager.volumes = {volume("b", "/x/b", "Internal", false), volume("a", "/x/a", "Internal", false)};
        // Once volumes is set, its roots come back in stored order, unsorted and without a fresh
        // listing.
        QCOMPARE(manager.volumeRootPaths(), (QStringList{"/x/b", "/x/a"}));
    }

    // A volume another program mounts meanwhile stays out of what these
    // cases read, and so does its unmounting.
    void mountsElsewhereDoNotReachTheListing()
    {
        REQUIRE_PRIVATE_MOUNTS();
        // machineMountTable gives a handle nsenter can use to act on the machine's shared mount
        // table instead of this process's private copy.
        const QString table = machineMountTable();
        if (table.isEmpty())
            QSKIP("no handle on the machine's mount table");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // "--" ends nsenter's own options so the mount arguments reach the command unchanged.
        const QStringList inMachineTable{QStringLiteral("--mount=") + table, QStringLiteral("--")};
        // A 600 MiB tmpfs (629145600 bytes) is above the 500 MiB floor, so the listing would show
        // it if the private table could see it.
        if (QProcess::execute(QStringLiteral("nsenter"),
                              inMachineTable
                                  + QStringList{QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                QStringLiteral("-o"), QStringLiteral("size=600m"),
                                                QStringLiteral("tmpfs"), dir.path()})
            != 0)
            QSKIP("cannot mount in the machine's table here (nsenter, mount)");
        // The guard unmounts on every exit, including a failed check; -l detaches it even while
        // busy.
        const auto unmount = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("nsenter"),
                              inMachineTable + QStringList{QStringLiteral("umount"), QStringLiteral("-l"), dir.path()});
        });
        QVERIFY(!roots(VolumeManager::listVolumes()).contains(dir.path()));
    }

    // ---- polling -----------------------------------------------------------

    void pollOfTheRealListing()
    {
        REQUIRE_PRIVATE_MOUNTS();
        VolumeManager manager;
        QSignalSpy changed(&manager, &VolumeManager::volumesChanged);
        QSignalSpy done(watcherOf(manager), &QFutureWatcherBase::finished);

        // Other programs (tests running beside this one) really change the used
        // bytes and mounts of the machine's volumes; a quiet moment comes soon.
        for (int attempt = 0; attempt < 20; ++attempt) {
            changed.clear();
            // Seeding with a fresh listing means a poll should find nothing to report; a change
            // seen here comes from another program, so the case retries up to twenty times.
            manager.volumes = VolumeManager::listVolumes();
            // Invoked by name through the meta-object system; from the manager's own thread this
            // calls pollVolumes directly, and the watcher reports when the poll ends.
            QMetaObject::invokeMethod(&manager, "pollVolumes");
            QVERIFY(done.wait(20000));
            if (changed.isEmpty())
                break;
        }
        QCOMPARE(changed.count(), 0);

        // With nothing stored, the next poll of a non-empty listing is a change, which must be
        // both signalled and stored.
        manager.volumes.clear();
        QMetaObject::invokeMethod(&manager, "pollVolumes");
        QVERIFY(changed.wait(20000));
        const auto reported = changed.takeFirst().at(0).value<QList<VolumeInfo>>();
        QCOMPARE(roots(reported), roots(VolumeManager::listVolumes()));
        QCOMPARE(roots(manager.volumes), roots(reported));
    }

    void monitoringReportsOnlyRealChanges()
    {
        VolumeManager manager;
        QList<VolumeInfo> current{
            volume("Media", "/m", "Internal", true, 1000, 10),
            volume("Net", "/n", "Network", false, 2000, 20),
        };
        // The lister runs on another thread while the test edits current, so both sides take this
        // mutex.
        QMutex mutex;
        manager.setListerForTesting([&] {
            QMutexLocker lock(&mutex);
            return current;
        });
        QSignalSpy changed(&manager, &VolumeManager::volumesChanged);
        QSignalSpy done(watcherOf(manager), &QFutureWatcherBase::finished);
        // The manager owns one timer, idle until startMonitoring is called.
        QTimer* timer = manager.findChild<QTimer*>();
        QVERIFY(timer);
        QVERIFY(!timer->isActive());

        QTest::ignoreMessage(QtDebugMsg, "monitoring volumes, polling every 10 ms");
        // The info line lists each volume as name followed by kind and, for Avid volumes, "avid"
        // in brackets.
        QTest::ignoreMessage(QtInfoMsg, "volumes changed: 2 mounted \u2014 Media[Internal,avid]  Net[Network]");
        // volumes starts empty, so the first tick's poll reports the whole list.
        manager.startMonitoring(10);
        QCOMPARE(timer->interval(), 10);
        QVERIFY(changed.wait(20000));
        QCOMPARE(names(changed.takeFirst().at(0).value<QList<VolumeInfo>>()), (QStringList{"Media", "Net"}));
        QCOMPARE(names(manager.volumes), (QStringList{"Media", "Net"}));

        // Free space alone is no change.
        {
            QMutexLocker lock(&mutex);
            current[0].usedBytes = 900;
            current[1].totalBytes = 5000;
        }
        const int polls = done.count();
        // Waiting for three further finished polls gives the size edits several chances to be
        // wrongly reported.
        QTRY_VERIFY(done.count() >= polls + 3);
        QCOMPARE(changed.count(), 0);

        // A new "Avid MediaFiles" folder is.
        QTest::ignoreMessage(QtInfoMsg, "volumes changed: 2 mounted \u2014 Media[Internal,avid]  Net[Network,avid]");
        {
            QMutexLocker lock(&mutex);
            current[1].hasAvidMediaFiles = true;
        }
        QVERIFY(changed.wait(20000));
        QVERIFY(changed.takeFirst().at(0).value<QList<VolumeInfo>>().at(1).hasAvidMediaFiles);

        // So is an unplugged volume.
        QTest::ignoreMessage(QtInfoMsg, "volumes changed: 1 mounted \u2014 Media[Internal,avid]");
        {
            QMutexLocker lock(&mutex);
            current.removeLast();
        }
        QVERIFY(changed.wait(20000));
        QCOMPARE(changed.takeFirst().at(0).value<QList<VolumeInfo>>().size(), 1);
        // After stopping the timer, waiting for the last poll to finish ensures no signal is still
        // on its way before the final count.
        timer->stop();
        QTRY_VERIFY(!watcherOf(manager)->isRunning());
        QCOMPARE(changed.count(), 0);
    }

    void pausing()
    {
        GatedLister lister;
        VolumeManager manager;
        lister.result = {volume("Media", "/m", "Internal", false)};
        manager.setListerForTesting(lister.function());
        QFutureWatcherBase* watcher = watcherOf(manager);
        QSignalSpy changed(&manager, &VolumeManager::volumesChanged);

        // Not paused: leaving a pause that was never entered polls nothing.
        manager.setPaused(false);
        QVERIFY(!watcher->isRunning());

        manager.setPaused(true);
        // A poll requested while paused does nothing: the watcher stays idle and the lister is
        // never called.
        QMetaObject::invokeMethod(&manager, "pollVolumes");
        QVERIFY(!watcher->isRunning());
        QCOMPARE(lister.calls.load(), 0);
        // Pausing twice must not trigger a poll either.
        manager.setPaused(true);
        QVERIFY(!watcher->isRunning());

        // Leaving the pause polls at once.
        QTest::ignoreMessage(QtInfoMsg, "volumes changed: 1 mounted \u2014 Media[Internal]");
        manager.setPaused(false);
        // Leaving the pause starts the poll before setPaused returns; the lister then blocks at
        // the gate.
        QVERIFY(watcher->isRunning());
        // Releasing the gate returns one volume where none was stored, which is a change.
        lister.gate.release();
        QVERIFY(changed.wait(20000));
        QCOMPARE(lister.calls.load(), 1);
    }

    void noSecondPollWhileOneRuns()
    {
        GatedLister lister;
        VolumeManager manager;
        manager.setListerForTesting(lister.function());
        QTimer* timer = manager.findChild<QTimer*>();
        QSignalSpy ticks(timer, &QTimer::timeout);
        QSignalSpy done(watcherOf(manager), &QFutureWatcherBase::finished);

        // At 5 ms the first tick starts a poll that blocks at the gate; the five or more ticks
        // that follow must not start another, so calls stays at one.
        manager.startMonitoring(5);
        QTRY_VERIFY(ticks.count() >= 6);
        QCOMPARE(lister.calls.load(), 1);
        // The timer stops before the gate opens, so no new poll can follow the first and the final
        // count is still one.
        timer->stop();
        lister.gate.release();
        QVERIFY(done.wait(20000));
        QCOMPARE(lister.calls.load(), 1);
    }

    void destructionWaitsForARunningPoll()
    {
        // On the heap so the case chooses the moment of destruction while a poll is running.
        auto* manager = new VolumeManager;
        QSemaphore started;
        std::atomic<bool> finished{false};
        manager->setListerForTesting([&] {
            started.release();
            QThread::msleep(300);
            finished = true;
            return QList<VolumeInfo>{};
        });
        QMetaObject::invokeMethod(manager, "pollVolumes");
        QVERIFY(started.tryAcquire(1, 20000));
        // Deleting must block until the sleeping lister returns, otherwise finished is still
        // false; the lister also refers to this case's local variables, which must outlive it.
        delete manager;
        QVERIFY(finished.load());
    }

    // ---- the platform's network test -----------------------------------------

    void remoteFileSystemTypes_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("remote");
        // Network file systems, including FUSE network subtypes; "NFS4" shows the test ignores
        // case.
        for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "davfs",
                              "fuse.sshfs", "fuse.davfs", "fuse.glusterfs", "fuse.rclone", "fuse.s3fs", "NFS4"})
            QTest::newRow(t) << QByteArray(t) << true;
        // Local, virtual and local FUSE types, bare "fuse" and an empty type all count as not
        // remote.
        for (const char* t : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "vfat", "exfat", "ntfs3", "fuseblk", "fuse",
                              "fuse.ntfs-3g", "fuse.gvfsd-fuse", "fuse.portal", "proc", ""})
            QTest::newRow(*t ? t : "empty") << QByteArray(t) << false;
    }

    void remoteFileSystemTypes()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, remote);
        QCOMPARE(isRemoteFileSystemType(type), remote);
    }

    void mountInfoLookup_data()
    {
        // Lines follow /proc/self/mountinfo: ids, device, root, mount point, options, a varying
        // number of optional fields, a "-" separator, then type, source and super options. The
        // type is found after the separator, not at a fixed column. Mount points use octal
        // escapes, with \040 for a blank. The garbage line must not stop the lookup.
        const QByteArray info =
            "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
            "40 27 0:40 / /mnt/share rw,relatime shared:5 master:2 - cifs //nas/share rw,vers=3.1.1\n"
            "41 27 0:41 / /mnt/share2 rw,relatime - ext4 /dev/vdb rw\n"
            "42 40 0:42 / /mnt/share/local rw - tmpfs tmpfs rw\n"
            "43 27 0:43 / /media/My\\040Drive rw - fuse.sshfs user@host:/ rw\n"
            "44 27 0:44 / /srv/over rw - nfs4 host:/a rw\n"
            "45 27 0:45 / /srv/over rw - xfs /dev/vdc rw\n"
            "garbage line\n";
        QTest::addColumn<QByteArray>("mountInfo");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("type");

        QTest::newRow("root") << info << "/home/user" << QByteArray("ext4");
        QTest::newRow("mount point itself") << info << "/mnt/share" << QByteArray("cifs");
        QTest::newRow("below a mount") << info << "/mnt/share/Avid MediaFiles" << QByteArray("cifs");
        // "/mnt/share2" starts with "/mnt/share" but is no child of it; a parent must match at a
        // "/" boundary.
        QTest::newRow("name prefix is no parent") << info << "/mnt/share2/x" << QByteArray("ext4");
        // The rows expect the deepest mount point covering the path to win over its parents.
        QTest::newRow("nested mount") << info << "/mnt/share/local/x" << QByteArray("tmpfs");
        QTest::newRow("escaped blank") << info << "/media/My Drive/MXF" << QByteArray("fuse.sshfs");
        // For two lines with the same mount point, the later one is the mount on top.
        QTest::newRow("later mount over earlier") << info << "/srv/over" << QByteArray("xfs");
        QTest::newRow("nothing mounted") << QByteArray() << "/x" << QByteArray();
    }

    void mountInfoLookup()
    {
        QFETCH(QByteArray, mountInfo);
        QFETCH(QString, path);
        QFETCH(QByteArray, type);
        QCOMPARE(mountFileSystemType(mountInfo, path), type);
    }

    void mountSourceLookup_data()
    {
        // The source is the field after the type, with the same octal escapes decoded, so
        // "/dev/sdb\0401" becomes "/dev/sdb 1".
        const QByteArray info = "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                                "41 27 0:41 / /mnt/media rw,relatime - btrfs /dev/nvme0n1p2 rw\n"
                                "42 27 0:42 / /media/My\\040Drive rw - fuseblk /dev/sdb\\0401 rw\n"
                                "43 27 0:43 / /mnt/share rw - cifs //nas/share rw\n"
                                "44 27 0:44 / /mnt/cut rw - ext4\n";
        QTest::addColumn<QByteArray>("mountInfo");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("root") << info << "/home/user" << QByteArray("/dev/vda");
        QTest::newRow("below a mount") << info << "/mnt/media/Avid MediaFiles" << QByteArray("/dev/nvme0n1p2");
        QTest::newRow("escaped blanks") << info << "/media/My Drive/MXF" << QByteArray("/dev/sdb 1");
        QTest::newRow("network share") << info << "/mnt/share/x" << QByteArray("//nas/share");
        // A line cut off after the type yields an empty source rather than the next field or an
        // error.
        QTest::newRow("line without a source") << info << "/mnt/cut/x" << QByteArray();
        QTest::newRow("nothing mounted") << QByteArray() << "/x" << QByteArray();
    }

    void mountSourceLookup()
    {
        QFETCH(QByteArray, mountInfo);
        QFETCH(QString, path);
        QFETCH(QByteArray, source);
        QCOMPARE(mountSource(mountInfo, path), source);
    }

    void remoteVolumeAgreesWithTheSystem()
    {
        REQUIRE_PRIVATE_MOUNTS();
        // isRemoteVolume reads the mount table from this file, so without it there is nothing to
        // compare.
        if (!QFile::exists(QStringLiteral("/proc/self/mountinfo")))
            QSKIP("this system keeps no mount table to agree with");
        // Qt reads the same mount table its own way; both must agree on every mount.
        for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
            if (!storage.isValid())
                continue;
            // Both readings of the same table must agree on every valid mount's remoteness.
            QCOMPARE(isRemoteVolume(storage.rootPath()), isRemoteFileSystemType(storage.fileSystemType()));
        }
        QCOMPARE(isRemoteVolume(QStringLiteral("/")), isRemoteFileSystemType(QStorageInfo::root().fileSystemType()));
        // An empty path matches no mount and /proc is a local virtual file system, so neither is
        // remote.
        QVERIFY(!isRemoteVolume(QString()));
        QVERIFY(!isRemoteVolume(QStringLiteral("/proc")));
    }
};

// Builds main around a QCoreApplication, whose event loop the timers, watchers and
// QSignalSpy::wait need; no GUI is required.
QTEST_GUILESS_MAIN(TestVolumeManager)
#include "tst_volumemanager.moc"
