/*
 * Tests small core helpers: byte counts shown as text, path normalisation, splitting a file name
 * into stem and extension, the per-thread number locale and the debug switches. Data-driven tests
 * pair a _data method that fills rows with a test method that fetches each row. normalizePath_data
 * also builds a folder tree, a file and a symbolic link in the shared temporary folder.
 * normalizePath and normalizePathOfRelativeExistingPath use that tree, so they depend on QtTest
 * running the slots in declaration order.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include "core/debugswitches.h"
#include "core/formatsize.h"
#include "core/numberlocale.h"
#include "core/pathutil.h"
#include "tests/support/symboliclink.h"

#include <limits>

class TestHelpers : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the tree built in normalizePath_data is still there for
    // the tests that follow it.
    QTemporaryDir temp;
    // Records whether the symbolic link could be made; the "through a link" row consults it before
    // comparing.
    bool linkMade = false;

private slots:
    // Units are decimal (1000 bytes per KB). Negative counts show "0 B", bytes and KB show whole
    // numbers, and MB and above show one decimal. Halves round up: 1500 gives "2 KB" and 2500
    // gives "3 KB".
    void formatSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");

        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << QStringLiteral("0 B");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("0 B");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999 B");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1 KB");
        QTest::newRow("1499") << qint64(1499) << QStringLiteral("1 KB");
        QTest::newRow("1500 rounds half up") << qint64(1500) << QStringLiteral("2 KB");
        QTest::newRow("2500 rounds half up") << qint64(2500) << QStringLiteral("3 KB");
        QTest::newRow("999,400") << qint64(999400) << QStringLiteral("999 KB");
        QTest::newRow("999,499") << qint64(999499) << QStringLiteral("999 KB");
        // The unit is chosen before rounding. 999,500 bytes is 999.5 KB, so it stays in KB and
        // rounds up to "1000 KB" rather than becoming "1.0 MB".
        QTest::newRow("999,500") << qint64(999500) << QStringLiteral("1000 KB");
        QTest::newRow("999,600 stays in KB") << qint64(999600) << QStringLiteral("1000 KB");
        QTest::newRow("999,999") << qint64(999999) << QStringLiteral("1000 KB");
        QTest::newRow("10^6") << qint64(1000000) << QStringLiteral("1.0 MB");
        QTest::newRow("1,250,000") << qint64(1250000) << QStringLiteral("1.3 MB");
        QTest::newRow("1,500,000") << qint64(1500000) << QStringLiteral("1.5 MB");
        QTest::newRow("999,949,999") << qint64(999949999) << QStringLiteral("999.9 MB");
        // The same rule one unit up: 999,950,000 bytes is 999.95 MB, which stays in MB and shows
        // as "1000.0 MB".
        QTest::newRow("999,950,000 stays in MB") << qint64(999950000) << QStringLiteral("1000.0 MB");
        QTest::newRow("10^9 - 1") << qint64(999999999) << QStringLiteral("1000.0 MB");
        QTest::newRow("10^9") << qint64(1000000000) << QStringLiteral("1.0 GB");
        QTest::newRow("2.5 * 10^9") << qint64(2500000000LL) << QStringLiteral("2.5 GB");
        QTest::newRow("10^12 - 1") << qint64(999999999999LL) << QStringLiteral("1000.0 GB");
        QTest::newRow("10^12") << qint64(1000000000000LL) << QStringLiteral("1.0 TB");
        QTest::newRow("1.5 * 10^12") << qint64(1500000000000LL) << QStringLiteral("1.5 TB");
        // TB is the largest unit: 10^15 bytes stays "1000.0 TB", and the largest qint64, about
        // 9,223,372.04 TB, shows as "9223372.0 TB".
        QTest::newRow("10^15") << qint64(1000000000000000LL) << QStringLiteral("1000.0 TB");
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << QStringLiteral("9223372.0 TB");
    }

    void formatSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(::formatSize(bytes), text);
    }

    // A German default locale would write a decimal comma. The expected "1.2 GB" (1,234,567,890
    // bytes) with a point shows that formatSize does not use the default locale.
    void formatSizeIgnoresTheDefaultLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text = ::formatSize(1234567890);
        // The default is restored before QCOMPARE, because a failing compare returns at once and
        // would otherwise leave the German default in place for later tests.
        QLocale::setDefault(before);
        QCOMPARE(text, QStringLiteral("1.2 GB"));
    }

    void normalizePath_data()
    {
        QVERIFY(temp.isValid());
        // The canonical path lets expected values match what normalizePath returns even when the
        // temporary folder's own path passes through a link.
        const QString root = QFileInfo(temp.path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(root + QStringLiteral("/media/MXF/1")));
        QFile file(root + QStringLiteral("/media/MXF/1/clip.mxf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The result is kept rather than verified, because some systems can't make links; only the
        // row that needs the link checks it.
        linkMade = makeSymbolicLink(root + QStringLiteral("/media"), root + QStringLiteral("/link"));

        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        const QString mxf = root + QStringLiteral("/media/MXF");
        // An empty path stays empty rather than turning into the working folder.
        QTest::newRow("empty") << QString() << QString();
        // On Windows "/" is the root of the working folder's drive, which
        // loses its slash like every drive root.
        const QString fileSystemRoot =
            QSysInfo::kernelType() == QLatin1String("winnt") ? QDir::currentPath().left(2) : QStringLiteral("/");
        QTest::newRow("filesystem root") << QStringLiteral("/") << fileSystemRoot;
        QTest::newRow("folder") << mxf << mxf;
        // Trailing slashes, one or several, are dropped, and ".." steps are resolved, so all of
        // these rows give the same folder.
        QTest::newRow("folder with trailing slash") << mxf + QLatin1Char('/') << mxf;
        QTest::newRow("folder with several trailing slashes") << mxf + QStringLiteral("///") << mxf;
        QTest::newRow("dot-dot") << root + QStringLiteral("/media/MXF/1/../../MXF/") << mxf;
        // An existing path through the link resolves to the real folder behind it.
        QTest::newRow("through a link") << root + QStringLiteral("/link/MXF/1/clip.mxf")
                                        << mxf + QStringLiteral("/1/clip.mxf");
        // A path that does not exist is still cleaned of its trailing slash, and a relative one is
        // made absolute against the working folder.
        QTest::newRow("missing file, absolute")
            << root + QStringLiteral("/media/none/x.mxf/") << root + QStringLiteral("/media/none/x.mxf");
        QTest::newRow("missing file, relative")
            << QStringLiteral("no-such-folder/x/") << QDir::currentPath() + QStringLiteral("/no-such-folder/x");
    }

    void normalizePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Without the link this row has nothing to compare against, so it ends before QCOMPARE:
        // through the SKIP_UNDER_WINE line or, failing that, with QFAIL.
        if (QTest::currentDataTag() == QByteArrayView("through a link") && !linkMade) {
            SKIP_UNDER_WINE("it makes no symbolic links");
            QFAIL("couldn't make a symbolic link");
        }
        QCOMPARE(::normalizePath(path), expected);
    }

    // A relative path that exists is resolved against the working folder. The folder is changed to
    // the tree's media folder and restored before QCOMPARE, so a failure doesn't leave the process
    // working inside the temporary folder.
    void normalizePathOfRelativeExistingPath()
    {
        const QString root = QFileInfo(temp.path()).canonicalFilePath();
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root + QStringLiteral("/media")));
        const QString relative = ::normalizePath(QStringLiteral("MXF/1/"));
        QDir::setCurrent(before);
        QCOMPARE(relative, root + QStringLiteral("/media/MXF/1"));
    }

    // extensionStart returns where the extension begins, and each row checks both halves of the
    // split. The last dot wins. With no dot, or only a leading one as in ".hidden", the whole name
    // is the stem. A trailing dot is an extension of its own. An extension of 16 characters
    // including the dot counts, while one of 17 leaves the whole name as the stem.
    void extensionStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << QStringLiteral("clip.mxf") << QStringLiteral("clip") << QStringLiteral(".mxf");
        QTest::newRow("last dot") << QStringLiteral("a.b.mxf") << QStringLiteral("a.b") << QStringLiteral(".mxf");
        QTest::newRow("none") << QStringLiteral("clip") << QStringLiteral("clip") << QString();
        QTest::newRow("hidden name") << QStringLiteral(".hidden") << QStringLiteral(".hidden") << QString();
        QTest::newRow("ends in a dot") << QStringLiteral("clip.") << QStringLiteral("clip") << QStringLiteral(".");
        QTest::newRow("16 characters") << QStringLiteral("a.123456789012345") << QStringLiteral("a")
                                       << QStringLiteral(".123456789012345");
        QTest::newRow("17 characters") << QStringLiteral("a.1234567890123456") << QStringLiteral("a.1234567890123456")
                                       << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }

    void extensionStart()
    {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QFETCH(QString, extension);
        const qsizetype at = ::extensionStart(name);
        QCOMPARE(name.left(at), stem);
        QCOMPARE(name.mid(at), extension);
    }

    // numberLocale gives an English (United Kingdom) locale with comma grouping. Its address is
    // the same on every call within a thread but differs in another thread, so each thread has its
    // own instance with the same formatting.
    void numberLocalePerThread()
    {
        QCOMPARE(numberLocale().toString(1234567), QStringLiteral("1,234,567"));
        QCOMPARE(numberLocale().toString(999), QStringLiteral("999"));
        QCOMPARE(numberLocale().language(), QLocale::English);
        QCOMPARE(numberLocale().territory(), QLocale::UnitedKingdom);
        QCOMPARE(&numberLocale(), &numberLocale());

        const QLocale* mine = &numberLocale();
        const QLocale* theirs = nullptr;
        QString theirText;
        // The lambda writes through references, and the results are read only after wait has
        // returned true, when the thread has finished.
        QThread* other = QThread::create([&] {
            theirs = &numberLocale();
            theirText = numberLocale().toString(qint64(100000));
        });
        other->start();
        QVERIFY(other->wait(10000));
        delete other;
        QVERIFY(theirs != mine);
        QCOMPARE(theirText, QStringLiteral("100,000"));
    }

    // The switches start with slow mode off and verification on. Values stored on this thread are
    // seen by a thread started afterwards. Both are put back at the end so later tests see the
    // starting values.
    void debugSwitches()
    {
        QCOMPARE(slowModeEnabled.load(), false);
        QCOMPARE(verificationEnabled.load(), true);
        slowModeEnabled.store(true);
        verificationEnabled.store(false);
        bool seenSlow = false;
        // seenVerify starts out opposite to the expected result, so the check passes only if the
        // reader thread really loaded the new value.
        bool seenVerify = true;
        QThread* reader = QThread::create([&] {
            seenSlow = slowModeEnabled.load();
            seenVerify = verificationEnabled.load();
        });
        reader->start();
        QVERIFY(reader->wait(10000));
        delete reader;
        QVERIFY(seenSlow);
        QVERIFY(!seenVerify);
        slowModeEnabled.store(false);
        verificationEnabled.store(true);
    }
};

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
