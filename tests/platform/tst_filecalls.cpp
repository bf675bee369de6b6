#include <QtTest>

#include "platform/diskcommit.h"
#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/volumeroot.h"
#include "tests/support/exfatvolume.h"
#include "tests/support/filebytes.h"
#include "tests/support/hardlink.h"
#include "tests/support/scopedmount.h"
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
    void initTestCase() { QVERIFY(dir.isValid()); }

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

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestFileCalls)
#include "tst_filecalls.moc"
