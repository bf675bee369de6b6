/*
 * Checks the two long-path helpers with data-driven Qt tests. extendedLengthPath must add the
 * extended prefix to drive paths, and through the UNC form to network paths, while it leaves
 * extended, device, relative, drive-relative and empty paths unchanged. withoutExtendedPrefix must
 * turn prefixed drive and UNC paths back into their plain form and leave other paths alone.
 * roundTrip requires that stripping an extended path gives back the path it came from. The
 * literals are C++-escaped, so "\\\\?\\" is the four characters backslash, backslash, question
 * mark, backslash.
 */
#include <QtTest>

#include "platform/longpath.h"

class TestLongPath : public QObject
{
    Q_OBJECT

private slots:
    void extendedForm_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        // 3 + 280 + 8 = 291 characters, beyond the 260 of MAX_PATH; the expected form is this same
        // path with only the prefix added.
        const QString deep = QStringLiteral("C:\\") + QString(280, u'a') + QStringLiteral("\\A01.mxf");
        QTest::newRow("drive path") << "C:\\Avid MediaFiles\\MXF\\1\\A01.mxf"
                                    << "\\\\?\\C:\\Avid MediaFiles\\MXF\\1\\A01.mxf";
        QTest::newRow("drive root") << "D:\\"
                                    << "\\\\?\\D:\\";
        QTest::newRow("lower-case drive") << "e:\\x"
                                          << "\\\\?\\e:\\x";
        QTest::newRow("past MAX_PATH") << deep << QStringLiteral("\\\\?\\") + deep;
        QTest::newRow("network path") << "\\\\server\\share\\MXF\\A01.mxf"
                                      << "\\\\?\\UNC\\server\\share\\MXF\\A01.mxf";
        QTest::newRow("already extended") << "\\\\?\\C:\\x"
                                          << "\\\\?\\C:\\x";
        QTest::newRow("already extended network") << "\\\\?\\UNC\\server\\share"
                                                  << "\\\\?\\UNC\\server\\share";
        QTest::newRow("device path") << "\\\\.\\PhysicalDrive0"
                                     << "\\\\.\\PhysicalDrive0";
        QTest::newRow("relative") << "MXF\\A01.mxf"
                                  << "MXF\\A01.mxf";
        // With no backslash after the colon, the path is relative to the current directory of
        // drive C, so it is expected back unchanged.
        QTest::newRow("drive-relative") << "C:A01.mxf"
                                        << "C:A01.mxf";
        QTest::newRow("empty") << ""
                               << "";
    }

    void extendedForm()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(extendedLengthPath(path), expected);
    }

    void withoutPrefix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("drive root") << "\\\\?\\Z:\\"
                                    << "Z:\\";
        QTest::newRow("network root") << "\\\\?\\UNC\\server\\share\\"
                                      << "\\\\server\\share\\";
        // The UNC marker is expected to match in lower case as well.
        QTest::newRow("network root, other case") << "\\\\?\\unc\\server\\share\\"
                                                  << "\\\\server\\share\\";
        // A volume-name path is expected to keep its prefix; in these rows only the drive and UNC
        // forms lose it.
        QTest::newRow("volume name") << "\\\\?\\Volume{0f6a2c3e-1111-2222-3333-444455556666}\\"
                                     << "\\\\?\\Volume{0f6a2c3e-1111-2222-3333-444455556666}\\";
        QTest::newRow("plain drive root") << "C:\\"
                                          << "C:\\";
        QTest::newRow("plain network root") << "\\\\server\\share\\"
                                            << "\\\\server\\share\\";
    }

    void withoutPrefix()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(withoutExtendedPrefix(path), expected);
    }

    void roundTrip()
    {
        // One drive path and one network path, so that both the plain prefix and the UNC prefix
        // are undone.
        for (const QString& path : {QStringLiteral("C:\\a\\b"), QStringLiteral("\\\\server\\share\\a")})
            QCOMPARE(withoutExtendedPrefix(extendedLengthPath(path)), path);
    }
};

QTEST_GUILESS_MAIN(TestLongPath)
#include "tst_longpath.moc"
