#include <QtTest>

#include "platform/diskcommit.h"
#include "platform/diskreader.h"
#include "platform/filechangetime.h"
#include "platform/fileidentity.h"
#include "platform/filenamecodec.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/seekpenalty.h"
#include "platform/systemtrash.h"
#include "platform/volumeroot.h"
#include "tests/support/deletependingname.h"
#include "tests/support/exfatvolume.h"
#include "tests/support/filebytes.h"
#include "tests/support/hardlink.h"
#include "tests/support/loopvolume.h"
#include "tests/support/scopedmount.h"
#include "tests/support/symboliclink.h"
#include "tests/support/temporaryhome.h"
#include "tests/support/wine.h"

#include <QFile>
#include <QFuture>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <memory>
#include <optional>

namespace {

bool windowsPaths()
{
    return QSysInfo::kernelType() == QLatin1String("winnt");
}

// A writable folder on another file system than `near`, removed when the
// object goes; `folder` stays empty, with `why`, where the machine has none.
struct OtherVolumeFolder
{
    QString folder;
    QString why;
    std::optional<ScopedMount> mount;
    std::unique_ptr<QTemporaryDir> temp;
};

// A folder two names of one file cannot span: a hard link from `near` into it
// is refused, which only another file system does.
bool onAnotherFileSystem(const QString& near, const QString& folder)
{
    const QString probe = near + QStringLiteral("/link-probe");
    const QString link = folder + QStringLiteral("/link-probe");
    if (!writeFile(probe, "probe"))
        return false;
    const bool linked = makeHardLink(probe, link);
    QFile::remove(link);
    QFile::remove(probe);
    return !linked && writeFile(link, "probe") && QFile::remove(link);
}

void findOtherVolumeFolder(const QString& near, OtherVolumeFolder* out)
{
    if (!windowsPaths()) {
        // A small tmpfs of the test's own.
        out->mount.emplace(ScopedMount::tmpfs(near + QStringLiteral("/other-volume"), 1 << 20));
        if (!out->mount->ok) {
            out->why = out->mount->why;
            return;
        }
        if (onAnotherFileSystem(near, out->mount->mountPoint))
            out->folder = out->mount->mountPoint;
        else
            out->why = QStringLiteral("the test's tmpfs is not a file system of its own");
        return;
    }
    QStringList roots;
    // Under Wine every drive letter is a folder of the Linux file system, so
    // two letters on one Linux file system take a plain rename between them,
    // where Windows refuses one across volumes. Another Linux file system is
    // another volume there: the tmpfs of /dev/shm, through the root drive.
    if (runningUnderWine())
        roots.append(QStringLiteral("Z:/dev/shm"));
    const QString nearRoot = QStorageInfo(near).rootPath();
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && !volume.isReadOnly()
            && volume.rootPath().compare(nearRoot, Qt::CaseInsensitive) != 0)
            roots.append(volume.rootPath());
    }
    for (const QString& root : std::as_const(roots)) {
        auto temp = std::make_unique<QTemporaryDir>(root + QStringLiteral("/clipharbour-test-XXXXXX"));
        if (temp->isValid() && onAnotherFileSystem(near, temp->path())) {
            out->folder = temp->path();
            out->temp = std::move(temp);
            return;
        }
    }
    out->why = QStringLiteral("no second writable volume on this machine");
}

} // namespace

// The removal, rename and volume-root calls of the file operations, on the
// system's own side of each.
class TestFileCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The system trash a test sends files to is this test's own.
        const TemporaryHome home = TemporaryHome::under(dir.filePath(QStringLiteral("user")));
        QVERIFY(QDir().mkpath(home.home));
        QVERIFY(QDir().mkpath(home.dataHome));
        setTemporaryHome(home, StandardPaths::AsTheEnvironmentSays);
    }

    void networkShareRoot_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file on a share") << "\\\\fileserver\\media\\Avid MediaFiles\\MXF\\1\\A01.mxf"
                                         << "//fileserver/media/";
        QTest::newRow("forward slashes") << "//fileserver/media/Avid MediaFiles"
                                         << "//fileserver/media/";
        QTest::newRow("the share itself") << "\\\\fileserver\\media"
                                          << "//fileserver/media/";
        QTest::newRow("the share with its slash") << "//fileserver/media/"
                                                  << "//fileserver/media/";
        QTest::newRow("extended-length form") << "\\\\?\\UNC\\fileserver\\media\\MXF\\A01.mxf"
                                              << "//fileserver/media/";
        QTest::newRow("extended-length, other case") << "\\\\?\\unc\\fileserver\\media\\x"
                                                     << "//fileserver/media/";
        QTest::newRow("case kept") << "//FileServer/Media/x"
                                   << "//FileServer/Media/";
        QTest::newRow("server without share") << "\\\\fileserver"
                                              << "";
        QTest::newRow("server and slash") << "//fileserver/"
                                          << "";
        QTest::newRow("no server") << "///media/x"
                                   << "";
        QTest::newRow("drive path") << "C:/Avid MediaFiles/MXF/1/A01.mxf"
                                    << "";
        QTest::newRow("extended drive path") << "\\\\?\\C:\\Avid MediaFiles"
                                             << "";
        QTest::newRow("device path") << "\\\\.\\PhysicalDrive0"
                                     << "";
        QTest::newRow("unix path") << "/mnt/media/x"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void networkShareRoot()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(::networkShareRoot(path), expected);
    }

    void volumeRootOfALocalFolder()
    {
        const QString root = volumeRootPath(dir.path());
        QVERIFY(!root.isEmpty());
        QCOMPARE(root, QStorageInfo(dir.path()).rootPath());
    }

    // Whatever the Qt version's volume lookup does with a network path (the
    // newer ones find nothing), its share is its root; the server need not
    // answer.
    void volumeRootOfANetworkPath()
    {
        if (!windowsPaths())
            QSKIP("network paths are Windows paths");
        QCOMPARE(volumeRootPath(QStringLiteral("\\\\clipharbour-test-server\\media\\Avid MediaFiles\\MXF\\1")),
                 QStringLiteral("//clipharbour-test-server/media/"));
        QCOMPARE(volumeRootPath(QStringLiteral("//clipharbour-test-server/media/A01.mxf")),
                 QStringLiteral("//clipharbour-test-server/media/"));
    }

    void renameRefusesToReplace()
    {
        const QString a = dir.filePath(QStringLiteral("replace-a.mxf"));
        const QString b = dir.filePath(QStringLiteral("replace-b.mxf"));
        QVERIFY(writeFile(a, "aaa"));
        QVERIFY(writeFile(b, "bbb"));
        QString error;
        QVERIFY(!renameNoReplace(a, b, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(a), QByteArray("aaa"));
        QCOMPARE(readAll(b), QByteArray("bbb"));
    }

    // exFAT under exfat-fuse has neither a no-replace rename nor hard links:
    // a rename there still goes to a free name, and still never replaces a
    // file, whatever the spelling of its name.
    void renameOnAVolumeWithoutLinks()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        ExfatVolume volume(work.path(), work.path() + QStringLiteral("/exfat"));
        if (!volume.ok)
            QSKIP(qPrintable(volume.why));
        const QDir folder(volume.mountPoint);
        const QString a = folder.filePath(QStringLiteral("A01.mxf"));
        const QString b = folder.filePath(QStringLiteral("B01.mxf"));
        const QString c = folder.filePath(QStringLiteral("C01.mxf"));
        QVERIFY(writeFile(a, "aaa"));
        QVERIFY(writeFile(b, "bbb"));
        QString error;
        QVERIFY2(renameNoReplace(a, c, &error), qPrintable(error));
        QVERIFY(!QFile::exists(a));
        QCOMPARE(readAll(c), QByteArray("aaa"));

        error.clear();
        QVERIFY(!renameNoReplace(c, b, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!renameNoReplace(c, folder.filePath(QStringLiteral("b01.MXF")), &error));
        QCOMPARE(readAll(b), QByteArray("bbb"));
        QCOMPARE(readAll(c), QByteArray("aaa"));
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 QStringList({QStringLiteral("B01.mxf"), QStringLiteral("C01.mxf")}));
    }

    // A folder's names are committed through the folder itself; a folder
    // that is not there, or a file, has nothing committed and says so.
    void folderCommits()
    {
        const QString folder = dir.filePath(QStringLiteral("commit"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        QVERIFY(writeFile(folder + QStringLiteral("/A01.mxf"), "aaa"));
        QVERIFY(commitFolderToDiskNow(folder));
        QVERIFY(commitFolderToDiskNow(folder + QStringLiteral("/inner")));
        QVERIFY(commitFolderToDiskNow(folder));
        QVERIFY(!commitFolderToDiskNow(folder + QStringLiteral("/missing")));
        QVERIFY(!commitFolderToDiskNow(folder + QStringLiteral("/A01.mxf")));
        QVERIFY(!commitFolderToDiskNow(QString()));
    }

    // A file's commit flushes what Qt still holds before the system's commit;
    // a closed file has nothing to commit.
    void fileCommits()
    {
        const QString path = dir.filePath(QStringLiteral("A02.mxf"));
        QFile file(path);
        QVERIFY(!commitFileToDisk(file));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("bbbb"), qint64(4));
        QVERIFY(commitFileToDisk(file));
        QCOMPARE(QFileInfo(path).size(), qint64(4));
        file.close();
        QVERIFY(!commitFileToDisk(file));
        QVERIFY(!commitFileToDisk(-1));
    }

    // A rename to another volume fails; the caller copies if it wants to.
    void renameNeverCopiesToAnotherVolume()
    {
        OtherVolumeFolder other;
        findOtherVolumeFolder(dir.path(), &other);
        if (other.folder.isEmpty())
            QSKIP(qPrintable(other.why));
        const QString a = dir.filePath(QStringLiteral("cross-a.mxf"));
        const QString b = other.folder + QStringLiteral("/cross-b.mxf");
        QVERIFY(writeFile(a, "aaa"));
        QString error;
        QVERIFY(!renameNoReplace(a, b, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(a), QByteArray("aaa"));
        QVERIFY(!QFile::exists(b));
    }

    // Windows refuses to delete a read-only file; a file removed as the
    // caller's own goes all the same.
    void removesAReadOnlyFile()
    {
        const QString path = dir.filePath(QStringLiteral("readonly.mxf"));
        QVERIFY(writeFile(path, "original"));
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QString error;
        QVERIFY2(removeFile(path, &error), qPrintable(error));
        QVERIFY(!QFile::exists(path));
    }

    void aFailedRemovalKeepsTheFile()
    {
        const QString path = dir.filePath(QStringLiteral("never-there.mxf"));
        QString error;
        QVERIFY(!removeFile(path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!removeFile(QString(), &error));
    }

    // Another program (Media Composer, a virus scanner) holds the file
    // without delete sharing for a moment and lets go: the removal and the
    // rename wait for it instead of failing.
    void removalWaitsForABriefHold()
    {
        const QString path = dir.filePath(QStringLiteral("held-remove.mxf"));
        QVERIFY(writeFile(path, "held"));
        QFile holder(path);
        QVERIFY(holder.open(QIODevice::ReadOnly));
        QTimer::singleShot(500, &holder, [&holder] { holder.close(); });
        QFuture<bool> removal = QtConcurrent::run([path] { return removeFile(path); });
        QTRY_VERIFY_WITH_TIMEOUT(removal.isFinished(), 20000);
        QVERIFY(removal.result());
        QVERIFY(!QFile::exists(path));
    }

    void renameWaitsForABriefHold()
    {
        const QString from = dir.filePath(QStringLiteral("held-rename.mxf"));
        const QString to = dir.filePath(QStringLiteral("held-renamed.mxf"));
        QVERIFY(writeFile(from, "held"));
        QFile holder(from);
        QVERIFY(holder.open(QIODevice::ReadOnly));
        QTimer::singleShot(500, &holder, [&holder] { holder.close(); });
        QFuture<bool> rename = QtConcurrent::run([from, to] { return renameNoReplace(from, to); });
        QTRY_VERIFY_WITH_TIMEOUT(rename.isFinished(), 20000);
        QVERIFY(rename.result());
        QCOMPARE(readAll(to), QByteArray("held"));
        QVERIFY(!QFile::exists(from));
    }

    // Windows reads these names as other ones: the path call drops a
    // trailing dot or space, and a device name stays the device whatever
    // follows it.
    void namesWindowsMaps_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("maps");
        QTest::newRow("plain") << QStringLiteral("A01.mxf") << false;
        QTest::newRow("trailing dot") << QStringLiteral("A01.mxf.") << true;
        QTest::newRow("trailing space") << QStringLiteral("A01.mxf ") << true;
        QTest::newRow("only dots") << QStringLiteral("...") << true;
        QTest::newRow("dot folder") << QStringLiteral(".") << false;
        QTest::newRow("parent folder") << QStringLiteral("..") << false;
        QTest::newRow("hidden name") << QStringLiteral(".hidden") << false;
        QTest::newRow("aux") << QStringLiteral("aux.mxf") << true;
        QTest::newRow("CON") << QStringLiteral("CON.mxf") << true;
        QTest::newRow("nul alone") << QStringLiteral("nul") << true;
        QTest::newRow("Prn two extensions") << QStringLiteral("Prn.tar.gz") << true;
        QTest::newRow("device then space") << QStringLiteral("con .mxf") << true;
        QTest::newRow("device then spaces") << QStringLiteral("AUX   .mxf") << true;
        QTest::newRow("com1") << QStringLiteral("com1.mxf") << true;
        QTest::newRow("COM9") << QStringLiteral("COM9") << true;
        QTest::newRow("lpt0") << QStringLiteral("lpt0.mxf") << true;
        QTest::newRow("LPT superscript") << QStringLiteral("LPT\u00b2.mxf") << true;
        QTest::newRow("com10") << QStringLiteral("com10.mxf") << false;
        QTest::newRow("comx") << QStringLiteral("comx.mxf") << false;
        QTest::newRow("longer word") << QStringLiteral("auxiliary.mxf") << false;
        QTest::newRow("device later") << QStringLiteral("A01.con.mxf") << false;
        QTest::newRow("space inside") << QStringLiteral("n ul.mxf") << false;
        QTest::newRow("leading space") << QStringLiteral(" con.mxf") << false;
    }

    void namesWindowsMaps()
    {
        QFETCH(QString, name);
        QFETCH(bool, maps);
        QCOMPARE(nameWindowsMaps(name), maps);
        QCOMPARE(pathHasWindowsMappedName(QStringLiteral("C:/Media/") + name), maps);
        QCOMPARE(pathHasWindowsMappedName(QStringLiteral("//server/share/") + name + QStringLiteral("/A01.mxf")), maps);
    }

    // A folder of that kind anywhere in the path counts; a drive, a share
    // and the extended-length prefix do not.
    void pathsWithNamesWindowsMaps()
    {
        QVERIFY(!pathHasWindowsMappedName(QStringLiteral("C:/Avid MediaFiles/MXF/1/A01.mxf")));
        QVERIFY(!pathHasWindowsMappedName(QStringLiteral("\\\\?\\C:\\Avid MediaFiles\\A01.mxf")));
        QVERIFY(!pathHasWindowsMappedName(QStringLiteral("\\\\?\\UNC\\server\\share\\A01.mxf")));
        QVERIFY(!pathHasWindowsMappedName(QStringLiteral("/home/editor/./media/../A01.mxf")));
        QVERIFY(pathHasWindowsMappedName(QStringLiteral("C:\\Avid MediaFiles\\nul\\A01.mxf")));
        QVERIFY(pathHasWindowsMappedName(QStringLiteral("E:/Avid MediaFiles./MXF/A01.mxf")));
        QVERIFY(pathHasWindowsMappedName(QStringLiteral("//server/share/MXF /A01.mxf")));
    }

    // Where Windows would open another file than the one named, a run
    // refuses the path, as it refuses a name that is not UTF-8 on Linux;
    // Linux keeps such names as they are.
    void pathsWindowsMapsAreRefusedThere()
    {
        const QStringList names = {QStringLiteral("aux.mxf"), QStringLiteral("con .mxf"), QStringLiteral("A01.mxf."),
                                   QStringLiteral("A01.mxf ")};
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            QCOMPARE(pathRoundTrips(path), !windowsPaths());
        }
        QVERIFY(pathRoundTrips(dir.filePath(QStringLiteral("A01.mxf"))));
        QVERIFY(pathRoundTrips(dir.filePath(QStringLiteral("auxiliary.mxf"))));
    }

    // The system trash either takes the file and says where it lies, or
    // leaves it where it was, whole: never gone with no copy anywhere the
    // call knows of. Where the shell cannot recycle (Wine's), the file stays.
    void systemTrashTakesTheFileOrLeavesIt()
    {
        const QString path = dir.filePath(QStringLiteral("trash-me.mxf"));
        QVERIFY(writeFile(path, "media bytes"));
        QString location;
        if (!sendToSystemTrash(path, &location)) {
            QCOMPARE(readAll(path), QByteArray("media bytes"));
            QVERIFY(removeFile(path));
            return;
        }
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY2(!location.isEmpty(), "the trash took the file without saying where");
        QCOMPARE(readAll(location), QByteArray("media bytes"));
        removeFromTrash(location);
    }

    void systemTrashLeavesWhatIsNotThere()
    {
        QString location;
        QVERIFY(!sendToSystemTrash(dir.filePath(QStringLiteral("never-made.mxf")), &location));
    }

    // The read-back reads whatever the volume's sectors: a buffer the caller
    // aligned to less than them still gets the file's bytes.
    void diskReaderReadsIntoAnyAlignedBuffer()
    {
        const QString path = dir.filePath(QStringLiteral("readback.mxf"));
        QByteArray bytes(3 * 65536 + 123, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + i / 251);
        QVERIFY(writeFile(path, bytes));
        DiskReader reader(path);
        QVERIFY(reader.isOpen());
        const qint64 sector = reader.sectorSize();
        QVERIFY2(sector >= 1 && sector <= 1024 * 1024 && (sector & (sector - 1)) == 0,
                 qPrintable(QString::number(sector)));
        // A chunk that is a multiple of every sector size in use, in a
        // buffer aligned to the reader's alignment but not to twice it.
        constexpr qint64 chunk = 1024 * 1024;
        QByteArray storage(chunk + 4 * DiskReader::alignment, Qt::Uninitialized);
        const auto start = reinterpret_cast<quintptr>(storage.data());
        const auto step = quintptr(2 * DiskReader::alignment);
        char* buffer = storage.data() + (step - start % step) % step + DiskReader::alignment;
        QByteArray read;
        for (;;) {
            const qint64 got = reader.read(buffer, chunk);
            QVERIFY(got >= 0);
            read.append(buffer, got);
            if (got < chunk)
                break;
        }
        QCOMPARE(read.size(), bytes.size());
        QVERIFY(read == bytes);
    }

    // A file another program held open when it was deleted keeps its name
    // taken until that program lets go ("delete pending"): a rename onto
    // the name waits for it as for a brief hold.
    void renameWaitsForADeletePendingName()
    {
        const QString from = dir.filePath(QStringLiteral("pending-from.mxf"));
        const QString to = dir.filePath(QStringLiteral("pending-to.mxf"));
        QVERIFY(writeFile(from, "new"));
        QVERIFY(writeFile(to, "old"));
        SKIP_UNDER_WINE("a name deleted while another handle holds it open does not stay delete pending as on "
                        "Windows, so a rename onto it fails at once");
        DeletePendingName pending(to);
        if (!pending.pending())
            QSKIP("this system frees a deleted name at once: no name is left delete pending");
        QTimer::singleShot(500, [&pending] { pending.release(); });
        QFuture<bool> rename = QtConcurrent::run([from, to] { return renameNoReplace(from, to); });
        QTRY_VERIFY_WITH_TIMEOUT(rename.isFinished(), 20000);
        QVERIFY(rename.result());
        QCOMPARE(readAll(to), QByteArray("new"));
        QVERIFY(!QFile::exists(from));
    }

    // The one-look status calls a run asks once per item answer as the
    // slower calls they stand in for: for a file, a folder, a link that
    // leads nowhere, a link to a folder and nothing at all.
    void statusOfWhatLiesAtAPath()
    {
        const QString file = dir.filePath(QStringLiteral("status/A01.mxf"));
        const QString folder = dir.filePath(QStringLiteral("status/folder"));
        const QString dangling = dir.filePath(QStringLiteral("status/dangling"));
        const QString folderLink = dir.filePath(QStringLiteral("status/folderlink"));
        const QString nothing = dir.filePath(QStringLiteral("status/nothing"));
        QVERIFY(writeFile(file, "media bytes"));
        QVERIFY(QDir().mkpath(folder));
        MAKE_SYMBOLIC_LINK(dir.filePath(QStringLiteral("status/gone")), dangling);
        MAKE_SYMBOLIC_LINK(folder, folderLink);

        for (const QString& path : {file, folder, dangling, folderLink, nothing}) {
            const QFileInfo info(path);
            QCOMPARE(anythingAt(path), info.exists() || info.isSymLink());
            const FileStatus status = fileStatusOf(path);
            QCOMPARE(status.identity.toString(), fileIdentityOf(path).toString());
            QCOMPARE(status.isLink, info.isSymLink());
            QCOMPARE(sameFileAt(path, fileIdentityOf(path)), anythingAt(path));
        }
        QVERIFY(!anythingAt(QString()));
        QVERIFY(!fileStatusOf(nothing).identity.valid);

        const FileStatus status = fileStatusOf(file);
        QCOMPARE(status.size, qint64(11));
        QCOMPARE(status.modifiedMs, QFileInfo(file).lastModified().toMSecsSinceEpoch());
        QCOMPARE(status.changedNs, fileChangeTimeOf(file));
        QCOMPARE(fileStatusOf(dangling).size, qint64(-1));

        // Another file under the name is not the one found before.
        const FileIdentity before = status.identity;
        const QString other = dir.filePath(QStringLiteral("status/other"));
        QVERIFY(writeFile(other, "other"));
        QVERIFY(QFile::remove(file));
        QVERIFY(renameNoReplace(other, file));
        QVERIFY(!sameFileAt(file, before));
        QVERIFY(sameFileAt(file, fileIdentityOf(file)));
        QVERIFY(!sameFileAt(file, FileIdentity()));

        // Only a folder has a folder's volume; a link to one leads there.
        bool ok = false;
        const quint64 volume = volumeIdOf(folder, &ok);
        QVERIFY(ok);
        QCOMPARE(folderVolumeOf(folder), std::optional<quint64>(volume));
        QCOMPARE(folderVolumeOf(folderLink), std::optional<quint64>(volume));
        QCOMPARE(folderVolumeOf(file), std::optional<quint64>());
        QCOMPARE(folderVolumeOf(dangling), std::optional<quint64>());
        QCOMPARE(folderVolumeOf(nothing), std::optional<quint64>());
    }

    // The disk's own word on whether it seeks, for a folder on it: a tmpfs
    // is memory, and a loop volume answers as its device is set to.
    void seekPenaltyAsTheDiskSays()
    {
        ScopedMount memory = ScopedMount::tmpfs(dir.filePath(QStringLiteral("memory")), qint64(1) << 20);
        if (!memory.ok)
            QSKIP(qPrintable(memory.why));
        QCOMPARE(hasSeekPenalty(memory.mountPoint), std::optional<bool>(false));
        LoopVolume volume(dir.filePath(QStringLiteral("disk.img")), dir.filePath(QStringLiteral("disk")),
                          qint64(16) << 20);
        if (!volume.ok)
            QSKIP(qPrintable(QStringLiteral("no loop volume here: %1").arg(volume.why)));
        const QString folder = volume.mountPoint + QStringLiteral("/Avid MediaFiles");
        QVERIFY(QDir().mkpath(folder));
        const QString flag = QStringLiteral("/sys/block/%1/queue/rotational").arg(QFileInfo(volume.device).fileName());
        for (const bool seeks : {true, false}) {
            QFile control(flag);
            if (!control.open(QIODevice::WriteOnly) || control.write(seeks ? "1\n" : "0\n") != 2)
                QSKIP("the loop device does not take a word on whether it seeks");
            control.close();
            QCOMPARE(hasSeekPenalty(folder), std::optional<bool>(seeks));
        }
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestFileCalls)
#include "tst_filecalls.moc"
