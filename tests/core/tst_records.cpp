/*
 * Checks the plain records (MediaFile, VolumeInfo, LogMsg): that they cross threads intact through
 * queued signals, start from empty defaults and are known to the meta-type system by name. It also
 * checks how MediaFile's apply methods choose the clip name and flag UMIDs, and how markNoProject
 * resets a record. The helpers in the anonymous namespace build the inputs. everyFieldSet gives
 * each field its own non-default value per index, so a field that is dropped, swapped or truncated
 * on the way makes sameRecord fail.
 */
#include <QtTest>

#include "core/logmsg.h"
#include "core/mediafile.h"
#include "core/volumeinfo.h"
#include "readers/mdbreader.h"
#include "readers/mxfheader.h"
#include "scan/mediascanner.h"

#include <QThread>
#include <QTimeZone>

namespace {

// Only the name is set, so applyMdbRecord has nothing else to act on besides the clip name.
MdbMob mdbMob(const QString& name)
{
    MdbMob mob;
    mob.name = name;
    return mob;
}

// A header that counts as usable and comes from a material package; the UMID is a null string
// unless given.
MxfHeaderInfo materialHeader(const QString& packageName, const QString& umid = QString())
{
    MxfHeaderInfo info;
    info.usable = true;
    info.nameSourceIsMaterial = true;
    info.packageName = packageName;
    info.umid = umid;
    return info;
}

// Four groups of sixteen '0' joined by dots, 67 characters in all; badUmid_data builds its other
// rows by changing one character of it.
const QString zeroGroup(16, QLatin1Char('0'));
const QString zeroUmid = QStringList{zeroGroup, zeroGroup, zeroGroup, zeroGroup}.join(QLatin1Char('.'));

// A record with every field set to a value of its own.
MediaFile everyFieldSet(int n)
{
    MediaFile f;
    const QString t = QString::number(n);
    f.mobId = QStringLiteral("mob ") + t;
    f.masterMobId = QStringLiteral("master ") + t;
    f.umid = QStringLiteral("umid ") + t;
    // A non-ASCII letter and an ampersand, so text that is re-encoded on the way shows up as a
    // mismatch.
    f.clipName = QStringLiteral("Caf\u00e9 & clip ") + t;
    f.clipNameSource = 2;
    f.project = QStringLiteral("Project ") + t;
    f.bin = QStringLiteral("Bin ") + t;
    f.codec = QStringLiteral("DNxHD 175x");
    f.codecLabelHex = QStringLiteral("060E2B34");
    f.resolution = QStringLiteral("1920x1080");
    f.frameRate = QStringLiteral("29.97");
    f.bitDepth = QStringLiteral("10-bit");
    f.audioSampleRate = 48000;
    f.channelCount = 2;
    // Differs per index, so records that arrive in the wrong order fail the comparison.
    f.durationFrames = 1800 + n;
    f.fpsRounded = 30;
    f.dropFrame = true;
    f.sourcePath = QStringLiteral("C:\\Media\\src") + t + QStringLiteral(".mov");
    f.sourceFile = QStringLiteral("src") + t + QStringLiteral(".mov");
    f.sourceContainer = QStringLiteral("QTFF");
    f.imported = true;
    f.filePath = QStringLiteral("/media/vol/Avid MediaFiles/MXF/1/f") + t + QStringLiteral(".mxf");
    f.fileName = QStringLiteral("f") + t + QStringLiteral(".mxf");
    f.extension = QStringLiteral(".mxf");
    f.volumeName = QStringLiteral("vol");
    f.volumeRoot = QStringLiteral("/media/vol");
    f.folder = QStringLiteral("1");
    f.volumePath = QStringLiteral("vol/Avid MediaFiles/MXF/1");
    // Above 2^32 (4294967295), so a size cut to 32 bits would not compare equal.
    f.sizeBytes = 5000000000LL + n;
    // A one-hour offset. sameRecord checks the offset on its own, because QDateTime equality
    // compares only the instant.
    f.created = QDateTime(QDate(2026, 3, 1), QTime(12, 30, 15, 250), QTimeZone(3600));
    f.kind = 1;
    f.type = 1;
    f.noReference = true;
    f.dbStatus = 2;
    f.badUmid = true;
    f.nonPortable = true;
    f.noProject = true;
    f.inQuarantine = true;
    return f;
}

bool sameRecord(const MediaFile& a, const MediaFile& b)
{
    // Compares every field one by one, plus the UTC offset of created; a field added to MediaFile
    // must also be added here or it goes untested.
    return a.mobId == b.mobId && a.masterMobId == b.masterMobId && a.umid == b.umid && a.clipName == b.clipName
        && a.clipNameSource == b.clipNameSource && a.project == b.project && a.bin == b.bin && a.codec == b.codec
        && a.codecLabelHex == b.codecLabelHex && a.resolution == b.resolution && a.frameRate == b.frameRate
        && a.bitDepth == b.bitDepth && a.audioSampleRate == b.audioSampleRate && a.channelCount == b.channelCount
        && a.durationFrames == b.durationFrames && a.fpsRounded == b.fpsRounded && a.dropFrame == b.dropFrame
        && a.sourcePath == b.sourcePath && a.sourceFile == b.sourceFile && a.sourceContainer == b.sourceContainer
        && a.imported == b.imported && a.filePath == b.filePath && a.fileName == b.fileName
        && a.extension == b.extension && a.volumeName == b.volumeName && a.volumeRoot == b.volumeRoot
        && a.folder == b.folder && a.volumePath == b.volumePath && a.sizeBytes == b.sizeBytes && a.created == b.created
        && a.created.offsetFromUtc() == b.created.offsetFromUtc() && a.kind == b.kind && a.type == b.type
        && a.noReference == b.noReference && a.dbStatus == b.dbStatus && a.badUmid == b.badUmid
        && a.nonPortable == b.nonPortable && a.noProject == b.noProject && a.inQuarantine == b.inQuarantine;
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    // Registration must come before any queued connection has to copy these types as arguments.
    void initTestCase() { registerMediaMetaTypes(); }

    // The scanner's result and console batches cross from a worker thread to
    // the GUI thread by queued connections: every field arrives as sent.
    void recordsTravelThroughQueuedSignals()
    {
        MediaScanner scanner;
        QList<MediaFile> sent;
        for (int n = 0; n < 3; ++n)
            sent.append(everyFieldSet(n));
        const QList<LogMsg> batch{
            LogMsg{QtWarningMsg, QStringLiteral("pmr"), QStringLiteral("  100% of %1")},
            LogMsg{QtCriticalMsg, QStringLiteral("scanner"), QStringLiteral("Permission denied")}};

        // The receiver lives on the test thread, so the queued lambdas run there and not on the
        // emitting worker.
        QObject receiver;
        QList<MediaFile> received;
        QList<LogMsg> receivedLogs;
        Qt::HANDLE receivedOn = nullptr;
        connect(
            &scanner, &MediaScanner::scanLogBatch, &receiver,
            [&receivedLogs](const QList<LogMsg>& logs) { receivedLogs = logs; }, Qt::QueuedConnection);
        connect(
            &scanner, &MediaScanner::scanFinished, &receiver,
            [&](const QList<MediaFile>& files) {
                received = files;
                receivedOn = QThread::currentThreadId();
            },
            Qt::QueuedConnection);

        // Both signals are emitted on the worker; with QueuedConnection each one is posted as an
        // event to the receiver's thread, in the order emitted.
        QThread* worker = QThread::create([&] {
            emit scanner.scanLogBatch(batch);
            emit scanner.scanFinished(sent);
        });
        worker->start();
        // After the join, both calls are queued but not delivered yet, because nothing has run the
        // test thread's event loop.
        QVERIFY(worker->wait(10000));
        delete worker;
        // QTRY_COMPARE spins the event loop while it waits, which is what delivers the queued
        // calls.
        QTRY_COMPARE(received.size(), 3);
        // Proves the slot ran on the test thread, not on the worker that emitted.
        QCOMPARE(receivedOn, QThread::currentThreadId());
        for (int n = 0; n < 3; ++n)
            QVERIFY2(sameRecord(received.at(n), everyFieldSet(n)), qPrintable(QString::number(n)));
        // durationText is derived from the fields, so this checks the derived value too, not just
        // the stored ones.
        QCOMPARE(received.at(2).durationText(), everyFieldSet(2).durationText());
        QCOMPARE(receivedLogs.size(), 2);
        QCOMPARE(receivedLogs.at(0).level, QtWarningMsg);
        QCOMPARE(receivedLogs.at(0).category, QStringLiteral("pmr"));
        // The leading spaces and the literal "%1" must arrive as sent, with no formatting applied
        // on the way.
        QCOMPARE(receivedLogs.at(0).message, QStringLiteral("  100% of %1"));
        QCOMPARE(receivedLogs.at(1).level, QtCriticalMsg);
    }

    void defaults()
    {
        const MediaFile f;
        QCOMPARE(f.kind, 0);
        QCOMPARE(f.type, 0);
        QCOMPARE(f.dbStatus, 0);
        QCOMPARE(f.clipNameSource, 0);
        QVERIFY(!f.noReference && !f.noProject && !f.badUmid && !f.nonPortable && !f.inQuarantine);
        QVERIFY(!f.dropFrame && !f.imported);
        QVERIFY(!f.created.isValid());
        // For MediaFile the strings must be null, not just empty; VolumeInfo's are checked only
        // for emptiness.
        QVERIFY(f.mobId.isNull());
        QVERIFY(f.project.isNull() && f.clipName.isNull() && f.filePath.isNull());
        QCOMPARE(f.sizeBytes, 0);
        QCOMPARE(f.durationFrames, 0);
        QCOMPARE(f.fpsRounded, 0);
        QCOMPARE(f.audioSampleRate, 0);
        QCOMPARE(f.channelCount, 0);
        const VolumeInfo v;
        QVERIFY(v.name.isEmpty() && v.rootPath.isEmpty() && v.kind.isEmpty());
        QCOMPARE(v.totalBytes, 0);
        QCOMPARE(v.usedBytes, 0);
        QVERIFY(!v.hasAvidMediaFiles);
    }

    void metaTypeNames()
    {
        // A second call, after the one in initTestCase, must still leave both names resolving to
        // the same types.
        registerMediaMetaTypes();
        QCOMPARE(QMetaType::fromName("MediaFile"), QMetaType::fromType<MediaFile>());
        QCOMPARE(QMetaType::fromName("VolumeInfo"), QMetaType::fromType<VolumeInfo>());
        QVERIFY(QMetaType::fromType<QList<LogMsg>>().isValid());
    }

    // The MXF material package's name wins over the mob database's, whichever arrives first.
    void clipNameSourceOrder()
    {
        MediaFile mdbFirst;
        mdbFirst.applyMdbRecord(mdbMob(QStringLiteral("From MDB")));
        QCOMPARE(mdbFirst.clipName, QStringLiteral("From MDB"));
        // 1 marks a name taken from the mob database and 2 one from an MXF material package; 0 is
        // the default.
        QCOMPARE(mdbFirst.clipNameSource, 1);
        mdbFirst.applyMxfHeader(materialHeader(QStringLiteral("From MXF")));
        QCOMPARE(mdbFirst.clipName, QStringLiteral("From MXF"));
        QCOMPARE(mdbFirst.clipNameSource, 2);

        MediaFile mxfFirst;
        mxfFirst.applyMxfHeader(materialHeader(QStringLiteral("From MXF")));
        // The MDB record comes after the MXF name and must not replace it or lower the source back
        // to 1.
        mxfFirst.applyMdbRecord(mdbMob(QStringLiteral("From MDB")));
        QCOMPARE(mxfFirst.clipName, QStringLiteral("From MXF"));
        QCOMPARE(mxfFirst.clipNameSource, 2);

        // A source package's name never names the clip.
        MediaFile sourceOnly;
        sourceOnly.applyMdbRecord(mdbMob(QStringLiteral("From MDB")));
        MxfHeaderInfo source = materialHeader(QStringLiteral("Source package"));
        // Only this flag differs from the material header, so whether the name is used rests on it
        // alone.
        source.nameSourceIsMaterial = false;
        sourceOnly.applyMxfHeader(source);
        QCOMPARE(sourceOnly.clipName, QStringLiteral("From MDB"));
        QCOMPARE(sourceOnly.clipNameSource, 1);
    }

    void badUmid_data()
    {
        QTest::addColumn<QString>("umid");
        QTest::addColumn<bool>("bad");

        QString oneDigit = zeroUmid;
        // Changes the last digit, so the all-zero check must look at every character, not just a
        // prefix.
        oneDigit[oneDigit.size() - 1] = QLatin1Char('1');
        QString letter = zeroUmid;
        // Changes the first character, so a string that starts differently is not flagged.
        letter[0] = QLatin1Char('a');

        QTest::newRow("all zero") << zeroUmid << true;
        // A null UMID, unlike an all-zero one, is not flagged.
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("one other digit") << oneDigit << false;
        QTest::newRow("one letter") << letter << false;
        QTest::newRow("real id") << QStringLiteral(
            "060a2b3401010105.01010f2013000000.ad1f5a30e9b705a1.8000000000000000")
                                 << false;
    }

    void badUmid()
    {
        QFETCH(QString, umid);
        QFETCH(bool, bad);
        MediaFile f;
        // The package name is null, so only the UMID handling is exercised here.
        f.applyMxfHeader(materialHeader(QString(), umid));
        // The UMID is stored as given even when it is flagged as bad.
        QCOMPARE(f.umid, umid);
        QCOMPARE(f.badUmid, bad);
    }

    void markNoProjectClearsTheOtherStates()
    {
        MediaFile reference;
        reference.noReference = true;
        reference.project = QStringLiteral("No reference");
        // markNoProject clears noReference and dbStatus and overwrites the project text, whichever
        // of the two states was set.
        reference.markNoProject();
        QVERIFY(reference.noProject && !reference.noReference);
        QCOMPARE(reference.dbStatus, 0);
        QCOMPARE(reference.project, QStringLiteral("No project"));

        MediaFile database;
        database.dbStatus = 2;
        database.project = QStringLiteral("No database");
        database.markNoProject();
        QVERIFY(database.noProject && !database.noReference);
        QCOMPARE(database.dbStatus, 0);
        QCOMPARE(database.project, QStringLiteral("No project"));
    }
};

// Runs under a QCoreApplication, whose event loop delivers the queued signals that QTRY_COMPARE
// waits for.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
