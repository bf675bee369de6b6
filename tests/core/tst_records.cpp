#include <QtTest>

#include "core/logmsg.h"
#include "core/mediafile.h"
#include "core/volumeinfo.h"
#include "readers/mdbreader.h"
#include "readers/mxfheader.h"

namespace {

MdbMob mdbMob(const QString& name)
{
    MdbMob mob;
    mob.name = name;
    return mob;
}

MxfHeaderInfo materialHeader(const QString& packageName, const QString& umid = QString())
{
    MxfHeaderInfo info;
    info.usable = true;
    info.nameSourceIsMaterial = true;
    info.packageName = packageName;
    info.umid = umid;
    return info;
}

const QString zeroGroup(16, QLatin1Char('0'));
const QString zeroUmid = QStringList{zeroGroup, zeroGroup, zeroGroup, zeroGroup}.join(QLatin1Char('.'));

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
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
        QCOMPARE(mdbFirst.clipNameSource, 1);
        mdbFirst.applyMxfHeader(materialHeader(QStringLiteral("From MXF")));
        QCOMPARE(mdbFirst.clipName, QStringLiteral("From MXF"));
        QCOMPARE(mdbFirst.clipNameSource, 2);

        MediaFile mxfFirst;
        mxfFirst.applyMxfHeader(materialHeader(QStringLiteral("From MXF")));
        mxfFirst.applyMdbRecord(mdbMob(QStringLiteral("From MDB")));
        QCOMPARE(mxfFirst.clipName, QStringLiteral("From MXF"));
        QCOMPARE(mxfFirst.clipNameSource, 2);

        // A source package's name never names the clip.
        MediaFile sourceOnly;
        sourceOnly.applyMdbRecord(mdbMob(QStringLiteral("From MDB")));
        MxfHeaderInfo source = materialHeader(QStringLiteral("Source package"));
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
        oneDigit[oneDigit.size() - 1] = QLatin1Char('1');
        QString letter = zeroUmid;
        letter[0] = QLatin1Char('a');

        QTest::newRow("all zero") << zeroUmid << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("one other digit") << oneDigit << false;
        QTest::newRow("one letter") << letter << false;
        QTest::newRow("real id") << QStringLiteral("060a2b3401010105.01010f2013000000.ad1f5a30e9b705a1.8000000000000000")
                                 << false;
    }

    void badUmid()
    {
        QFETCH(QString, umid);
        QFETCH(bool, bad);
        MediaFile f;
        f.applyMxfHeader(materialHeader(QString(), umid));
        QCOMPARE(f.umid, umid);
        QCOMPARE(f.badUmid, bad);
    }

    void markNoProjectClearsTheOtherStates()
    {
        MediaFile reference;
        reference.noReference = true;
        reference.project = QStringLiteral("No reference");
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

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
