/*
 * Tests the log set up by initLogging: its header block, appending across starts, and the line
 * formats of logMessageHandler and writeConsoleLogLine. It also covers category filtering, writes
 * from several threads, moving a log out of an older logs subfolder, and wiping a log by its birth
 * time. Before each test, init empties the data folder, clears the LoggingTestHooks clock and
 * birth-time hooks, and installs captureHandler, so captureHandler is the handler the log finds in
 * place and passes messages on to. Tests read the file back with line ends turned into "\n",
 * mostly looking only at the lines after the last header.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include "core/logcategories.h"
#include "core/logging.h"
#include "tests/support/filebytes.h"
#include "tests/support/wine.h"

namespace {

// One message as captureHandler received it, kept so that tests can check the type and text the
// log passed on.
struct Captured
{
    QtMsgType type;
    QString message;
};

// The list is guarded because messages arrive from several threads in the many-threads test.
QMutex capturedMutex;
QList<Captured> captured;

// Stands in for the handler that was installed before the log's own, so the
// chaining can be seen.
void captureHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&capturedMutex);
    captured.append({type, message});
}

// A regular expression for the timestamp that opens each log line: date, "T", time with
// milliseconds.
const QString stamp = QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})");

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

private:
    QString dataDir;
    // Holds the handler that was installed before init put captureHandler in; cleanup reinstalls
    // it, undoing what init and initLogging installed.
    QtMessageHandler testHandler = nullptr;

    QString logPath() const { return dataDir + QStringLiteral("/clipharbour.log"); }

    // The log is written in text mode: its lines end in the platform's line
    // end, CR LF on Windows.
    static QByteArray lineEnd() { return QSysInfo::kernelType() == QLatin1String("winnt") ? "\r\n" : "\n"; }

    // The file's bytes as written, or empty when there is no log.
    QByteArray rawLog() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    // The log with its line ends read as "\n".
    QByteArray readLog() const
    {
        QByteArray bytes = rawLog();
        if (lineEnd() != "\n")
            bytes.replace(lineEnd(), "\n");
        return bytes;
    }

    // Lines written after the (last) header block.
    QStringList linesAfterHeader() const
    {
        // The header ends in a rule of 56 '=' followed by a blank line. Searching for the last
        // such rule skips every earlier header, and SkipEmptyParts drops blank lines, so only
        // written lines are returned.
        const QString text = QString::fromUtf8(readLog());
        const QString rule(56, QLatin1Char('='));
        const qsizetype end = text.lastIndexOf(rule + QStringLiteral("\n\n"));
        if (end < 0)
            return {};
        return text.mid(end + rule.size() + 2).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Swaps the list out under the lock, so each check sees only the messages since the previous
    // take.
    static QList<Captured> takeCaptured()
    {
        QMutexLocker lock(&capturedMutex);
        return std::exchange(captured, {});
    }

private slots:
    void initTestCase()
    {
        // Test mode points AppDataLocation at Qt's test folders rather than the user's real data.
        // The names are set first because that location is built from them.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("ClipHarbour"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.0.2"));
        // An organisation of its own keeps this test's folder apart from any
        // other test that sets up logging at the same time.
        QCoreApplication::setOrganizationName(QStringLiteral("tst_logging"));
        dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(!dataDir.isEmpty());
        // Qt's test folders: ~/.qttest on Linux, AppData's qttest on Windows.
        QVERIFY(dataDir.contains(QStringLiteral("qttest")));
    }

    void init()
    {
        // Reset lets initLogging run again in the same process, since its second call normally
        // does nothing; recreatedLogIsNotWipedAgain relies on this between its two starts.
        LoggingTestHooks::reset();
        LoggingTestHooks::setClock({});
        LoggingTestHooks::setBirthTimeReader({});
        LoggingTestHooks::setBirthTimeWriter({});
        // Removing the whole data folder makes each test start with no log and no older logs
        // folder.
        QDir(dataDir).removeRecursively();
        takeCaptured();
        // Installed here, before any initLogging, so it is the previous handler that the log
        // passes messages to.
        testHandler = qInstallMessageHandler(captureHandler);
    }

    void cleanup()
    {
        LoggingTestHooks::reset();
        LoggingTestHooks::setClock({});
        LoggingTestHooks::setBirthTimeReader({});
        LoggingTestHooks::setBirthTimeWriter({});
        qInstallMessageHandler(testHandler);
        QDir(dataDir).removeRecursively();
    }

    void headerBlock()
    {
        // No log path is reported until initLogging has run.
        QVERIFY(logFilePath().isEmpty());
        initLogging();
        QCOMPARE(logFilePath(), logPath());

        const QByteArray bytes = readLog();
        QVERIFY(bytes.endsWith("\n\n"));
        const QByteArray raw = rawLog();
        QVERIFY(raw.endsWith(lineEnd() + lineEnd()));
        // Both counts being 13 means that on Windows every "\n" belongs to a "\r\n", with no bare
        // line feeds.
        QCOMPARE(raw.count(lineEnd()), 13);
        QCOMPARE(raw.count('\n'), 13);
        const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        // The header is a blank line, a rule, nine lines of details, a rule and a blank line. The
        // text ends with "\n", so splitting it gives one more, empty, element than there are
        // lines.
        QCOMPARE(lines.size(), 14); // 13 lines, each ended by "\n"
        const QString rule(56, QLatin1Char('='));
        QCOMPARE(lines.at(0), QString());
        QCOMPARE(lines.at(1), rule);
        QCOMPARE(lines.at(2), QStringLiteral("ClipHarbour 0.0.2  (Qt %1)").arg(QLatin1String(qVersion())));
        QVERIFY2(
            QRegularExpression(QStringLiteral("^started   ") + stamp + QLatin1Char('$')).match(lines.at(3)).hasMatch(),
            qPrintable(lines.at(3)));
        QCOMPARE(lines.at(4), QStringLiteral("os        ") + QSysInfo::prettyProductName());
        QCOMPARE(lines.at(5), QStringLiteral("kernel    %1 %2").arg(QSysInfo::kernelType(), QSysInfo::kernelVersion()));
        QCOMPARE(lines.at(6), QStringLiteral("arch      ") + QSysInfo::currentCpuArchitecture());
        QCOMPARE(lines.at(7), QStringLiteral("host      ") + QSysInfo::machineHostName());
        QCOMPARE(lines.at(8), QStringLiteral("locale    ") + QLocale::system().name());
        QCOMPARE(lines.at(9), QStringLiteral("log       ") + logPath());
        QCOMPARE(lines.at(10), QStringLiteral("detail    full (clipharbour.*=debug) \u2014 wipes after 30 days"));
        QCOMPARE(lines.at(11), rule);
        QCOMPARE(lines.at(12), QString());
        QCOMPARE(lines.at(13), QString());
        QVERIFY(bytes.contains("\xE2\x80\x94")); // the dash is written as UTF-8

        // Only the first call does anything.
        initLogging();
        QCOMPARE(readLog(), bytes);
    }

    // An existing log is kept and the new header is appended after it. The header's leading blank
    // line separates the two, and one header block holds two rules.
    void laterStartAppends()
    {
        QVERIFY(writeFile(logPath(), "previous run\n"));
        initLogging();
        const QByteArray bytes = readLog();
        QVERIFY(bytes.startsWith("previous run\n\n" + QByteArray(56, '=') + '\n'));
        QCOMPARE(bytes.count(QByteArray(56, '=')), 2);
    }

    // Debug and info lines never show a source. Warnings and criticals get "  (file:line)" only
    // when a file is given. A missing category shows as "default". "%1"-style markers in messages
    // and file names stay literal. Non-ASCII text passes through unchanged.
    void handlerLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");

        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("clipharbour.mxf") << QByteArray() << 0
                               << QStringLiteral("header parsed")
                               << QStringLiteral("D [clipharbour.mxf] header parsed");
        QTest::newRow("debug never gets a source")
            << int(QtDebugMsg) << QByteArray("clipharbour.avb") << QByteArray("avbreader.cpp") << 12
            << QStringLiteral("x") << QStringLiteral("D [clipharbour.avb] x");
        QTest::newRow("info never gets a source")
            << int(QtInfoMsg) << QByteArray("clipharbour.volume") << QByteArray("v.cpp") << 3 << QStringLiteral("i")
            << QStringLiteral("I [clipharbour.volume] i");
        QTest::newRow("warning without file")
            << int(QtWarningMsg) << QByteArray("clipharbour.pmr") << QByteArray() << 77 << QStringLiteral("bad entry")
            << QStringLiteral("W [clipharbour.pmr] bad entry");
        QTest::newRow("warning with file")
            << int(QtWarningMsg) << QByteArray("qt.core") << QByteArray("qfile.cpp") << 42 << QStringLiteral("oops")
            << QStringLiteral("W [qt.core] oops  (qfile.cpp:42)");
        QTest::newRow("critical with file") << int(QtCriticalMsg) << QByteArray("default") << QByteArray("a%1.cpp") << 7
                                            << QStringLiteral("bad") << QStringLiteral("E [default] bad  (a%1.cpp:7)");
        QTest::newRow("no category") << int(QtWarningMsg) << QByteArray() << QByteArray() << 0
                                     << QStringLiteral("plain") << QStringLiteral("W [default] plain");
        QTest::newRow("markers stay literal")
            << int(QtDebugMsg) << QByteArray("clipharbour.scanner") << QByteArray() << 0
            << QStringLiteral("50%2 of %1 done %3") << QStringLiteral("D [clipharbour.scanner] 50%2 of %1 done %3");
        QTest::newRow("utf-8 text") << int(QtDebugMsg) << QByteArray("clipharbour.mdb") << QByteArray() << 0
                                    << QStringLiteral("Bl\u00e5b\u00e6r \u2014 \u00e9t\u00e9")
                                    << QStringLiteral("D [clipharbour.mdb] Bl\u00e5b\u00e6r \u2014 \u00e9t\u00e9");
    }

    void handlerLine()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, message);
        QFETCH(QString, expected);

        initLogging();
        // The context takes C strings, so an empty file or category is passed as null to mean
        // absent.
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), line, nullptr,
                                         category.isEmpty() ? nullptr : category.constData());
        logMessageHandler(QtMsgType(type), context, message);

        const QStringList lines = linesAfterHeader();
        QCOMPARE(lines.size(), 1);
        // The whole line must be the timestamp, one space, then the expected text escaped so its
        // brackets and percent signs match literally.
        const QRegularExpression shape(QLatin1Char('^') + stamp + QLatin1Char(' ')
                                       + QRegularExpression::escape(expected) + QLatin1Char('$'));
        QVERIFY2(shape.match(lines.first()).hasMatch(), qPrintable(lines.first()));

        // The previously installed handler gets the same message.
        const QList<Captured> passed = takeCaptured();
        QCOMPARE(passed.size(), 1);
        QCOMPARE(int(passed.first().type), type);
        QCOMPARE(passed.first().message, message);
    }

    void levelLetters()
    {
        QCOMPARE(logLevelLetter(QtDebugMsg), QStringLiteral("D"));
        QCOMPARE(logLevelLetter(QtWarningMsg), QStringLiteral("W"));
        QCOMPARE(logLevelLetter(QtCriticalMsg), QStringLiteral("E"));
        QCOMPARE(logLevelLetter(QtFatalMsg), QStringLiteral("F"));
        QCOMPARE(logLevelLetter(QtInfoMsg), QStringLiteral("I"));
        // A type outside Qt's known ones gets "?".
        QCOMPARE(logLevelLetter(QtMsgType(42)), QStringLiteral("?"));
    }

    // Of these five messages, the MXF and worker debug lines and the AVB warning reach the log.
    // The volume and scanner info lines do not appear. Debug output of a QString is quoted, which
    // is why "a.mxf" appears in quotes.
    void categoryFiltering()
    {
        initLogging();
        qCDebug(lcMxf) << "descriptor" << QStringLiteral("a.mxf");
        qCDebug(lcWorker) << "worker debug";
        qCInfo(lcVolume) << "volumes changed: 1";
        qCInfo(lcScanner) << "scan info";
        qCWarning(lcAvb).noquote() << "bin unreadable";

        const QStringList lines = linesAfterHeader();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).endsWith(QStringLiteral(" D [clipharbour.mxf] descriptor \"a.mxf\"")),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).endsWith(QStringLiteral(" D [clipharbour.worker] worker debug")), qPrintable(lines.at(1)));
        // The warning is matched with contains rather than endsWith because warnings can carry a
        // source suffix.
        QVERIFY2(lines.at(2).contains(QStringLiteral(" W [clipharbour.avb] bin unreadable")), qPrintable(lines.at(2)));
        // Blocked messages do not reach the previous handler either: the
        // category filter stops them before any handler.
        QCOMPARE(takeCaptured().size(), 3);
    }

    // writeConsoleLogLine writes nothing before initLogging. Afterwards it writes lines tagged
    // "[console/<name>]" with the message text kept literally, and it does not pass them to the
    // previous handler.
    void consoleMirror()
    {
        writeConsoleLogLine(QtInfoMsg, QStringLiteral("app"), QStringLiteral("before the log exists"));
        initLogging();
        writeConsoleLogLine(QtWarningMsg, QStringLiteral("ops"), QStringLiteral("copied %1 of %2"));
        writeConsoleLogLine(QtDebugMsg, QStringLiteral("rebalance"), QStringLiteral("plan ready"));

        const QStringList lines = linesAfterHeader();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(QRegularExpression(QLatin1Char('^') + stamp + QStringLiteral(R"( W \[console/ops\] copied %1 of %2$)"))
                     .match(lines.at(0))
                     .hasMatch(),
                 qPrintable(lines.at(0)));
        QVERIFY2(
            QRegularExpression(QLatin1Char('^') + stamp + QStringLiteral(R"( D \[console/rebalance\] plan ready$)"))
                .match(lines.at(1))
                .hasMatch(),
            qPrintable(lines.at(1)));
        QVERIFY(!readLog().contains("before the log exists"));
        QVERIFY(takeCaptured().isEmpty());
    }

    // Four threads each write 400 lines, alternating between logMessageHandler (through qCDebug)
    // and writeConsoleLogLine. The count and the whole-line match on every one of the 1600 lines
    // show that no line was split, merged or lost.
    void linesFromManyThreadsDoNotInterleave()
    {
        initLogging();
        constexpr int threads = 4;
        constexpr int perThread = 400;
        QList<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
            workers.append(QThread::create([t] {
                for (int i = 0; i < perThread; ++i) {
                    if (i % 2)
                        qCDebug(lcScanner).noquote()
                            << QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(40, QLatin1Char('x'));
                    else
                        writeConsoleLogLine(QtInfoMsg, QStringLiteral("scanner"),
                                            QStringLiteral("thread %1 line %2 ").arg(t).arg(i)
                                                + QString(40, QLatin1Char('y')));
                }
            }));
        }
        for (QThread* w : workers)
            w->start();
        for (QThread* w : workers) {
            QVERIFY(w->wait(30000));
            delete w;
        }
        const QStringList lines = linesAfterHeader();
        QCOMPARE(lines.size(), threads * perThread);
        const QRegularExpression shape(
            QLatin1Char('^') + stamp
            + QStringLiteral(
                R"( (D \[clipharbour\.scanner\] thread \d line \d+ x{40}|I \[console/scanner\] thread \d line \d+ y{40})$)"));
        for (const QString& line : lines)
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    }

    void migration_data()
    {
        QTest::addColumn<bool>("oldLog");
        QTest::addColumn<bool>("currentLog");
        QTest::addColumn<QByteArray>("expectedStart");

        // A file in the older logs folder becomes the log when there is no current one. When both
        // exist, the current one wins and the old one is dropped. With neither, the log starts
        // with its header's blank line and rule.
        QTest::newRow("old file becomes the log") << true << false << QByteArray("old layout line\n");
        QTest::newRow("current file wins, old discarded") << true << true << QByteArray("current line\n");
        QTest::newRow("empty logs folder removed") << false << false << QByteArray("\n=====");
    }

    void migration()
    {
        QFETCH(bool, oldLog);
        QFETCH(bool, currentLog);
        QFETCH(QByteArray, expectedStart);

        const QString logs = dataDir + QStringLiteral("/logs");
        QVERIFY(QDir().mkpath(logs + QStringLiteral("/nested")));
        QVERIFY(writeFile(logs + QStringLiteral("/nested/other.txt"), "x"));
        if (oldLog)
            QVERIFY(writeFile(logs + QStringLiteral("/clipharbour.log"), "old layout line\n"));
        if (currentLog)
            QVERIFY(writeFile(logPath(), "current line\n"));

        initLogging();

        // In every row the logs folder goes, nested content and all, and the log holds exactly one
        // new header block.
        QVERIFY(!QFileInfo::exists(logs));
        const QByteArray bytes = readLog();
        QVERIFY2(bytes.startsWith(expectedStart), bytes.left(40).constData());
        QVERIFY(!(currentLog && bytes.contains("old layout line")));
        QCOMPARE(bytes.count(QByteArray(56, '=')), 2);
    }

    // The wipe is decided after the move. A rename keeps the file's birth time, so the clock is
    // set 30 days past it. Where the file system records no birth time, the reader hook reports
    // one 30 days old instead. Either way the moved content is wiped.
    void migratedFileIsWipedWhenOld()
    {
        const QString oldLog = dataDir + QStringLiteral("/logs/clipharbour.log");
        QVERIFY(writeFile(oldLog, "old layout line\n"));
        const QDateTime born = QFileInfo(oldLog).fileTime(QFileDevice::FileBirthTime);
        if (born.isValid()) {
            // The rename keeps the file, and with it its birth time.
            LoggingTestHooks::setClock([born] { return born.addDays(30); });
        } else {
            LoggingTestHooks::setBirthTimeReader(
                [](const QString&) { return QDateTime::currentDateTime().addDays(-30); });
        }
        initLogging();
        const QByteArray bytes = readLog();
        QVERIFY(!bytes.contains("old layout line"));
        QVERIFY(bytes.startsWith("\n" + QByteArray(56, '=')));
    }

    // Days are counted by midnights passed, as Qt's daysTo counts them.
    void wipe_data()
    {
        QTest::addColumn<QDateTime>("birth");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("wiped");

        const QDateTime lateEvening(QDate(2026, 3, 1), QTime(23, 59, 0));
        // With both ends at 23:59, adding 29 days passes 29 midnights and keeps the log, while 30
        // days passes 30 midnights and wipes it.
        QTest::newRow("29 days") << lateEvening << lateEvening.addDays(29) << false;
        QTest::newRow("30 days") << lateEvening << lateEvening.addDays(30) << true;
        QTest::newRow("31 days") << lateEvening << lateEvening.addDays(31) << true;
        // Nearly 30 days, from 00:00:01 to 23:59:59 twenty-nine days later, crosses only 29
        // midnights, so the log is kept. Starting at 23:59 and ending at 00:01 after 29 days and 2
        // minutes crosses 30 midnights, so it is wiped.
        QTest::newRow("29 days and 23 hours, 29 midnights")
            << QDateTime(QDate(2026, 3, 1), QTime(0, 0, 1)) << QDateTime(QDate(2026, 3, 30), QTime(23, 59, 59))
            << false;
        QTest::newRow("29 days and 2 minutes, 30 midnights")
            << lateEvening << QDateTime(QDate(2026, 3, 31), QTime(0, 1, 0)) << true;
        // No recorded birth time never expires, even years later, and a birth time in the future
        // does not expire either.
        QTest::newRow("no birth time recorded") << QDateTime() << lateEvening.addYears(5) << false;
        QTest::newRow("born in the future") << lateEvening.addDays(40) << lateEvening << false;
    }

    void wipe()
    {
        QFETCH(QDateTime, birth);
        QFETCH(QDateTime, now);
        QFETCH(bool, wiped);

        // The rule is checked directly, then through initLogging with the hooks returning the same
        // birth and now, so the rule and its use at start-up agree.
        QCOMPARE(logFileExpired(birth, now), wiped);

        QVERIFY(writeFile(logPath(), "last month's line\n"));
        LoggingTestHooks::setBirthTimeReader([birth](const QString&) { return birth; });
        LoggingTestHooks::setClock([now] { return now; });
        initLogging();

        const QByteArray bytes = readLog();
        QCOMPARE(bytes.contains("last month's line"), !wiped);
        // Wiped or kept, one new header block is written.
        QCOMPARE(bytes.count(QByteArray(56, '=')), 2);
    }

    // The file system's own birth time, with only the clock moved.
    void wipeByRealBirthTime_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("wiped");
        QTest::newRow("29 days") << 29 << false;
        QTest::newRow("30 days") << 30 << true;
    }

    // Uses the file system's own birth time of a file just written, moving only the clock 29 or 30
    // days past it.
    void wipeByRealBirthTime()
    {
        QFETCH(int, days);
        QFETCH(bool, wiped);

        QVERIFY(writeFile(logPath(), "last month's line\n"));
        const QDateTime born = QFileInfo(logPath()).fileTime(QFileDevice::FileBirthTime);
        // The file was made a moment ago; Windows keeps that as its creation
        // time whatever its modification time says.
        if (runningUnderWine() && born.isValid() && born.daysTo(QDateTime::currentDateTime()) > 1)
            QSKIP("Under Wine: it gives a file whose creation time Linux does not report its modification time as "
                  "its creation time");
        if (!born.isValid())
            QSKIP("this file system records no birth time");
        LoggingTestHooks::setClock([born, days] { return born.addDays(days); });
        initLogging();
        QCOMPARE(readLog().contains("last month's line"), !wiped);
    }

    // A file system that hands a file recreated under a just-deleted name the
    // deleted file's birth time, as Windows does: only a stamp on the new log
    // keeps the next start from wiping it again.
    void recreatedLogIsNotWipedAgain()
    {
        const QDateTime firstStart(QDate(2026, 5, 10), QTime(9, 0, 0));
        const QDateTime inherited = firstStart.addDays(-31);
        QDateTime stamped;
        int stamps = 0;
        QDateTime now = firstStart;
        // The clock and the reader read through references, so moving now or stamping a time
        // changes what the next start sees.
        LoggingTestHooks::setClock([&now] { return now; });
        LoggingTestHooks::setBirthTimeReader(
            [&stamped, inherited](const QString&) { return stamped.isValid() ? stamped : inherited; });
        // The writer hook counts its calls and records the time only when the file is open; its
        // result tells the log whether stamping worked.
        LoggingTestHooks::setBirthTimeWriter([&stamped, &stamps](QFileDevice& file, const QDateTime& time) {
            ++stamps;
            return file.isOpen() && (stamped = time, true);
        });

        // The inherited birth time is 31 days before the first start, so this start wipes the old
        // line and stamps the fresh log with the start time.
        QVERIFY(writeFile(logPath(), "last month's line\n"));
        initLogging();
        QVERIFY(!readLog().contains("last month's line"));
        QCOMPARE(stamps, 1);
        QCOMPARE(stamped, firstStart);
        writeConsoleLogLine(QtInfoMsg, QStringLiteral("app"), QStringLiteral("first run"));

        // The next start, moments later, keeps the fresh log and stamps nothing.
        LoggingTestHooks::reset();
        now = firstStart.addSecs(5);
        initLogging();
        const QByteArray bytes = readLog();
        QVERIFY(bytes.contains("first run"));
        // Four rules are two header blocks: the second start appended to the log kept from the
        // first, and made no new stamp.
        QCOMPARE(bytes.count(QByteArray(56, '=')), 4);
        QCOMPARE(stamps, 1);
    }

    // A 3 MiB log whose modification time is 90 days old is still kept, because only the birth
    // time decides the wipe. Where no birth time is recorded, the reader hook reports the current
    // time.
    void notWipedForAgeOfModificationOrSize()
    {
        QVERIFY(writeFile(logPath(), QByteArray(3 * 1024 * 1024, 'z') + '\n'));
        {
            QFile f(logPath());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-90), QFileDevice::FileModificationTime));
        }
        const QDateTime born = QFileInfo(logPath()).fileTime(QFileDevice::FileBirthTime);
        // The file was made a moment ago; Windows keeps that as its creation
        // time whatever its modification time says.
        if (runningUnderWine() && born.isValid() && born.daysTo(QDateTime::currentDateTime()) > 1)
            QSKIP("Under Wine: it gives a file's modification time as its creation time");
        if (!born.isValid())
            LoggingTestHooks::setBirthTimeReader([](const QString&) { return QDateTime::currentDateTime(); });
        initLogging();
        QVERIFY(readLog().startsWith(QByteArray(3 * 1024 * 1024, 'z')));
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
