/*
 * Tests collectCrashReports, which copies a program's crash reports from a reports folder into a
 * destination folder, and crashReportsDir. Each test builds a reports folder inside a
 * QTemporaryDir and writes files of chosen ages with makeReport. It then calls collectCrashReports
 * with a window in days and checks three things: the destination paths it returns, the bytes that
 * were copied, and what the destination folder holds. Calling it repeatedly on the same
 * destination shows that a report is copied and returned only once, and that an existing copy is
 * never overwritten.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/crashreports.h"

class TestCrashReports : public QObject
{
    Q_OBJECT

private:
    // Writes content to path, then moves the file's modification time back by ageDays days. A
    // failing step marks the test failed, but QVERIFY returns only from this helper.
    static void makeReport(const QString& path, const QByteArray& content, int ageDays)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        QVERIFY(f.flush()); // a later flush would move the modification time again
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime));
    }

    // A file that can't be opened gives an empty array, so a missing copy never equals any
    // non-empty expected content.
    static QByteArray contentOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void platformFolder()
    {
        // Neither Windows nor Linux keeps reports named after the program.
        QVERIFY(crashReportsDir().isEmpty());
    }

    // Two ways of having nothing to collect: no reports path at all, and a path that does not
    // exist.
    void noReportsFolder_data()
    {
        QTest::addColumn<bool>("emptyPath");
        QTest::newRow("empty path") << true;
        QTest::newRow("missing folder") << false;
    }

    void noReportsFolder()
    {
        QFETCH(bool, emptyPath);
        QTemporaryDir temp;
        const QString reports = emptyPath ? QString() : temp.filePath(QStringLiteral("nowhere"));
        const QString dest = temp.filePath(QStringLiteral("logs"));
        // With nothing to collect the result is empty, and the destination folder is not even
        // created.
        QVERIFY(collectCrashReports(reports, dest, 30).isEmpty());
        QVERIFY(!QFileInfo::exists(dest));
    }

    // With a 30-day window, only files named with the program's exact prefix and a lower-case .ips
    // or .crash extension, and modified within the window, are copied. The 31-day report, other
    // extensions, other prefixes, case variants and folders are all left out.
    void copiesRecentReportsOnce()
    {
        QTemporaryDir temp;
        const QString reports = temp.filePath(QStringLiteral("reports"));
        const QString dest = temp.filePath(QStringLiteral("data/ClipHarbour"));
        QVERIFY(QDir().mkpath(reports));

        makeReport(reports + QStringLiteral("/ClipHarbour-2026-11-17-101500.ips"), "ips 29 days", 29);
        makeReport(reports + QStringLiteral("/ClipHarbour-2026-11-15-090000.ips"), "ips 31 days", 31);
        makeReport(reports + QStringLiteral("/ClipHarbour_today.crash"), "crash today", 0);
        makeReport(reports + QStringLiteral("/ClipHarbour-2026-12-01.log"), "other extension", 1);
        makeReport(reports + QStringLiteral("/ClipHarbour.ips.txt"), "other extension", 1);
        makeReport(reports + QStringLiteral("/OtherApp-2026-12-01.ips"), "other program", 1);
        // The names are matched with their letter case (and differ by more
        // than case, as on Windows a name differing only in case is the same file).
        makeReport(reports + QStringLiteral("/clipharbour-2026-12-01.ips"), "lower-case name", 1);
        makeReport(reports + QStringLiteral("/CLIPHARBOUR_yesterday.crash"), "upper-case name", 1);
        makeReport(reports + QStringLiteral("/ClipHarbour-2026-12-02.IPS"), "upper-case extension", 1);
        makeReport(reports + QStringLiteral("/ClipHarbour-2026-12-02.Crash"), "mixed-case extension", 1);
        // Folders named like reports are not copied: only files count.
        QVERIFY(QDir().mkpath(reports + QStringLiteral("/ClipHarbour-folder.ips")));
        QVERIFY(QDir().mkpath(reports + QStringLiteral("/ClipHarbour-folder.crash")));

        const QStringList first = collectCrashReports(reports, dest, 30);
        const QStringList expected{
            dest + QStringLiteral("/ClipHarbour-2026-11-17-101500.ips"),
            dest + QStringLiteral("/ClipHarbour_today.crash"),
        };
        // The comparison is on an ordered list, so both the set of copies and their order are
        // fixed here.
        QCOMPARE(first, expected);
        QCOMPARE(contentOf(expected.at(0)), QByteArray("ips 29 days"));
        QCOMPARE(contentOf(expected.at(1)), QByteArray("crash today"));
        // The destination holds exactly the two copies and nothing else from the reports folder.
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);

        // A later start neither copies nor reports them again, and never
        // overwrites what is already in the log folder.
        makeReport(reports + QStringLiteral("/ClipHarbour_today.crash"), "crash rewritten", 0);
        QVERIFY(collectCrashReports(reports, dest, 30).isEmpty());
        // The copy keeps its first content even though the source was rewritten with a new
        // modification time.
        QCOMPARE(contentOf(expected.at(1)), QByteArray("crash today"));

        // A new report is picked up on its own.
        makeReport(reports + QStringLiteral("/ClipHarbour_next.crash"), "next", 0);
        // Only the new report is returned; the two collected earlier are not listed again.
        QCOMPARE(collectCrashReports(reports, dest, 30), QStringList{dest + QStringLiteral("/ClipHarbour_next.crash")});
    }

    // A five-day-old report falls outside a four-day window and inside a six-day one. Separate
    // destinations keep the first call from affecting the second.
    void windowFollowsDays()
    {
        QTemporaryDir temp;
        const QString reports = temp.filePath(QStringLiteral("reports"));
        QVERIFY(QDir().mkpath(reports));
        makeReport(reports + QStringLiteral("/ClipHarbour-a.ips"), "a", 5);
        QVERIFY(collectCrashReports(reports, temp.filePath(QStringLiteral("d1")), 4).isEmpty());
        QCOMPARE(collectCrashReports(reports, temp.filePath(QStringLiteral("d2")), 6).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCrashReports)
#include "tst_crashreports.moc"
