#include <QtTest>

#include "platform/removefile.h"
#include "platform/renamenoreplace.h"
#include "platform/volumeroot.h"
#include "tests/support/filebytes.h"

#include <QFile>
#include <QFuture>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

namespace {

bool windowsPaths()
{
    return QSysInfo::kernelType() == QLatin1String("winnt");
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
        QTest::newRow("forward slashes") << "//fileserver/media/Avid MediaFiles" << "//fileserver/media/";
        QTest::newRow("the share itself") << "\\\\fileserver\\media" << "//fileserver/media/";
        QTest::newRow("the share with its slash") << "//fileserver/media/" << "//fileserver/media/";
        QTest::newRow("extended-length form") << "\\\\?\\UNC\\fileserver\\media\\MXF\\A01.mxf"
                                              << "//fileserver/media/";
        QTest::newRow("extended-length, other case") << "\\\\?\\unc\\fileserver\\media\\x" << "//fileserver/media/";
        QTest::newRow("case kept") << "//FileServer/Media/x" << "//FileServer/Media/";
        QTest::newRow("server without share") << "\\\\fileserver" << "";
        QTest::newRow("server and slash") << "//fileserver/" << "";
        QTest::newRow("no server") << "///media/x" << "";
        QTest::newRow("drive path") << "C:/Avid MediaFiles/MXF/1/A01.mxf" << "";
        QTest::newRow("extended drive path") << "\\\\?\\C:\\Avid MediaFiles" << "";
        QTest::newRow("device path") << "\\\\.\\PhysicalDrive0" << "";
        QTest::newRow("unix path") << "/mnt/media/x" << "";
        QTest::newRow("empty") << "" << "";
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

    // Windows refuses to delete a read-only file; a file removed as the
    // caller's own goes all the same.
    void removesAReadOnlyFile()
    {
        const QString path = dir.filePath(QStringLiteral("readonly.mxf"));
        QVERIFY(writeFile(path, "original"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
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
