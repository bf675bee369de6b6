#include <QtTest>

#include "core/logmsg.h"
#include "core/mediafile.h"
#include "core/volumeinfo.h"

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
        QVERIFY(!f.noReference && !f.noProject && !f.badUmid && !f.nonPortable && !f.inQuarantine);
        QVERIFY(!f.created.isValid());
        QVERIFY(f.mobId.isNull());
        QCOMPARE(f.sizeBytes, 0);
        const VolumeInfo v;
        QCOMPARE(v.totalBytes, 0);
        QVERIFY(!v.hasAvidMediaFiles);
    }

    void metaTypeNames()
    {
        registerMediaMetaTypes();
        QCOMPARE(QMetaType::fromName("MediaFile"), QMetaType::fromType<MediaFile>());
        QCOMPARE(QMetaType::fromName("VolumeInfo"), QMetaType::fromType<VolumeInfo>());
        QVERIFY(QMetaType::fromType<QList<LogMsg>>().isValid());
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
