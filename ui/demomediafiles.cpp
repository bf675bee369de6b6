/*
 * Builds a fixed set of four sample media rows that share one volume, bin, duration and pair of
 * mob ids, including one audio row and one row marked as having no reference.
 */
#include "ui/demomediafiles.h"

MediaFile demoMediaFile(const QString& clipName, const QString& fileName, const QString& project, int kind,
                        const QString& codec, const QString& resolution, const QString& frameRate, qint64 sizeBytes,
                        const QString& folder)
{
    MediaFile file;
    file.clipName = clipName;
    file.fileName = fileName;
    file.project = project;
    file.kind = kind;
    file.codec = codec;
    file.resolution = resolution;
    file.frameRate = frameRate;
    file.sizeBytes = sizeBytes;
    file.folder = folder;
    // The path joins folder and file name under the volume's MXF tree, so it agrees with the
    // volumeRoot and folder fields.
    file.filePath = QStringLiteral("/Volumes/EDIT/Avid MediaFiles/MXF/%1/%2").arg(folder, fileName);
    file.bin = QStringLiteral("Rushes");
    file.durationFrames = 240;
    file.volumeName = QStringLiteral("EDIT");
    file.volumeRoot = QStringLiteral("/Volumes/EDIT");
    // Every row gets the same two mob ids, so the ids are not unique across the list.
    file.mobId = QStringLiteral("060a2b34.01010105.01010f10.13000000");
    file.masterMobId = QStringLiteral("060a2b34.01010105.01010f20.44556677");
    // Only kind 1 gets a 48000 Hz rate and two channels; other kinds keep MediaFile's defaults.
    if (kind == 1) {
        file.audioSampleRate = 48000;
        file.channelCount = 2;
    }
    return file;
}

QList<MediaFile> demoMediaFiles()
{
    QList<MediaFile> rows;
    rows.append(demoMediaFile(QStringLiteral("Scene 1 - Take 3"), QStringLiteral("8F2A1B3C4D5E.mxf"),
                              QStringLiteral("MyFilm"), 0, QStringLiteral("DNxHD 145"), QStringLiteral("1920x1080"),
                              QStringLiteral("25"), 850000000, QStringLiteral("1")));
    // Same clip name as the first row, but kind 1 with empty resolution and frame rate.
    rows.append(demoMediaFile(QStringLiteral("Scene 1 - Take 3"), QStringLiteral("8F2A1B3C4D5F.mxf"),
                              QStringLiteral("MyFilm"), 1, QStringLiteral("PCM"), QString(), QString(), 40000000,
                              QStringLiteral("1")));
    MediaFile interview = demoMediaFile(QStringLiteral("Interview A"), QStringLiteral("A11B22C33D44.mxf"), QString(), 0,
                                        QStringLiteral("Apple ProRes 422"), QStringLiteral("3840x2160"),
                                        QStringLiteral("23.976"), 3200000000LL, QStringLiteral("23"));
    // The interview row's reference flags and database status are set after construction, and its
    // empty project is overwritten with a label.
    interview.noReference = true;
    interview.noProject = false;
    interview.dbStatus = 0;
    interview.project = QStringLiteral("No reference");
    rows.append(interview);
    rows.append(demoMediaFile(QStringLiteral("Cutaway"), QStringLiteral("B99C88D77E66.mxf"), QStringLiteral("MyFilm"),
                              0, QStringLiteral("DNxHR HQ"), QStringLiteral("1920x1080"), QStringLiteral("25"),
                              1100000000LL, QStringLiteral("1")));
    return rows;
}
