/*
 * Produces a deterministic list of synthetic MediaFile records from a seed, for tests that need
 * many varied rows. Every random choice comes from one QRandomGenerator in a fixed draw order, and
 * audio files skip some draws. Adding, removing or reordering a draw therefore changes every later
 * file for a given seed.
 */
#include "mediafilegenerator.h"

#include <QRandomGenerator>

QList<MediaFile> generateMediaFiles(int count, quint32 seed)
{
    static const char* const projects[] = {"Harbour Lights", "Tidewater",  "North Quay", "Episode 101",
                                           "Episode 102",    "Promo Cuts", "Dailies",    "Archive Pulls"};
    static const char* const codecs[] = {"DNxHD 36",          "DNxHD 115",   "DNxHR HQX",     "DNxHR LB",
                                         "Avid Uncompressed", "XDCAM HD 50", "ProRes 422 HQ", "AVC-Intra 100"};
    static const char* const resolutions[] = {"1920x1080", "1280x720", "3840x2160", "720x576", "4096x2160"};
    static const char* const rates[] = {"23.976", "24", "25", "29.97", "50", "59.94"};
    static const int roundedRates[] = {24, 24, 25, 30, 50, 60};
    static const char* const words[] = {"Interview", "Wide", "Close",  "Harbour",   "Crane",      "Night",
                                        "Crowd",     "Dock", "B-Roll", "Caf\u00e9", "Se\u00f1al", "Drone"};

    QRandomGenerator rng(seed);
    QList<MediaFile> files;
    files.reserve(count);
    const qint64 baseTime = 1704067200000; // 2024-01-01
    for (int i = 0; i < count; ++i) {
        MediaFile f;
        // About one file in three is audio: PCM codec, 24-bit, 48000 Hz, one channel, no
        // resolution.
        const bool audio = rng.bounded(3) == 0;
        const int volume = int(rng.bounded(4));
        const int folderNumber = int(rng.bounded(60)) + 1;
        const int rate = int(rng.bounded(6));
        const int reel = int(rng.bounded(400));

        f.clipName = QStringLiteral("A%1C%2 %3 %4")
                         .arg(reel, 3, 10, QLatin1Char('0'))
                         .arg(int(rng.bounded(1000)), 3, 10, QLatin1Char('0'))
                         .arg(QString::fromUtf8(words[rng.bounded(12)]))
                         .arg(int(rng.bounded(100)));
        // About one clip name in 50 is lower-cased.
        if (rng.bounded(50) == 0)
            f.clipName = f.clipName.toLower();
        f.clipNameSource = 1;
        // The stem pairs the reel with the index, so reel 7 and index 42 give A007C000042 and file
        // names stay unique within the list.
        const QString stem =
            QStringLiteral("A%1C%2").arg(reel, 3, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0'));
        f.fileName = stem + (audio ? QStringLiteral(".A01.") : QStringLiteral(".V01."))
            + QString::number(rng.generate(), 16).toUpper() + QStringLiteral(".mxf");
        f.extension = QStringLiteral(".mxf");
        f.mobId = QStringLiteral("060a2b340101010101010f00.%1").arg(i, 16, 16, QLatin1Char('0'));
        // Three consecutive files share a master mob id: indices 24, 25 and 26 all get i / 3 = 8.
        f.masterMobId = QStringLiteral("060a2b340101010101010f00.m%1").arg(i / 3, 15, 16, QLatin1Char('0'));
        f.umid = QStringLiteral("060a2b340101010501010f20.%1").arg(rng.generate64(), 16, 16, QLatin1Char('0'));
        f.project = QString::fromUtf8(projects[rng.bounded(8)]);
        f.bin = rng.bounded(10) == 0 ? QString() : QStringLiteral("Bin %1").arg(int(rng.bounded(200)));
        f.codec = audio ? QStringLiteral("PCM") : QString::fromUtf8(codecs[rng.bounded(8)]);
        f.codecLabelHex = rng.bounded(10) == 0
            ? QString()
            : QStringLiteral("060E2B34040101%1").arg(rng.generate64(), 18, 16, QLatin1Char('0')).toUpper();
        if (!audio)
            f.resolution = QString::fromUtf8(resolutions[rng.bounded(5)]);
        f.frameRate = QString::fromUtf8(rates[rate]);
        f.fpsRounded = roundedRates[rate];
        // Indices 3 and 5 are 29.97 and 59.94, the drop-frame rates; their rounded rates are 30
        // and 60.
        f.dropFrame = rate == 3 || rate == 5;
        // About one duration in 50 is zero, and about one creation time in 50 is left unset.
        f.durationFrames = rng.bounded(50) == 0 ? 0 : qint64(rng.bounded(200000));
        f.bitDepth = audio ? QStringLiteral("24-bit") : QStringLiteral("10-bit");
        f.audioSampleRate = audio ? 48000 : 0;
        f.channelCount = audio ? 1 : 0;
        f.volumeName = QStringLiteral("Media%1").arg(volume);
        f.volumeRoot = QStringLiteral("/Volumes/Media%1").arg(volume);
        f.folder = QString::number(folderNumber);
        f.volumePath = f.volumeName + QStringLiteral("/Avid MediaFiles/MXF/") + f.folder;
        f.filePath = f.volumeRoot + QStringLiteral("/Avid MediaFiles/MXF/") + f.folder + u'/' + f.fileName;
        f.sizeBytes = audio ? qint64(rng.bounded(50000000)) : qint64(rng.bounded(4000000000u));
        if (rng.bounded(50) != 0)
            f.created = QDateTime::fromMSecsSinceEpoch(baseTime + qint64(rng.bounded(30000000)) * 1000);
        f.kind = audio ? 1 : 0;
        f.type = rng.bounded(20) == 0 ? 1 : 0;

        const quint32 status = rng.bounded(100);
        // Status 0-4 marks no reference, 5-9 no project, and 10-12 no database (10 gives dbStatus
        // 1, 11 and 12 give 2); 13-99 change nothing.
        if (status < 5) {
            f.noReference = true;
            f.project = QStringLiteral("No reference");
        } else if (status < 10) {
            f.noProject = true;
            f.project = QStringLiteral("No project");
        } else if (status < 13) {
            f.dbStatus = status == 10 ? 1 : 2;
            f.project = QStringLiteral("No database");
        }
        // One file in 100 gets a bad umid, one in 50 a non-portable name with an accented prefix,
        // and one in 100 the quarantine folder.
        if (rng.bounded(100) == 0) {
            f.umid = QStringLiteral("0000000000000000.0000000000000000.0000000000000000.0000000000000000");
            f.badUmid = true;
        }
        if (rng.bounded(50) == 0) {
            f.fileName.prepend(QStringLiteral("Caf\u00e9 "));
            f.nonPortable = true;
        }
        if (rng.bounded(100) == 0) {
            f.folder = QStringLiteral("Quarantined Files");
            f.inQuarantine = true;
        }
        files.append(std::move(f));
    }
    return files;
}
