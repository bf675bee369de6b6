#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

struct MdbMob;
struct MxfHeaderInfo;

// One media file as a scan found it. A plain value: filled by the folder scan,
// completed by the header stage and the UMID recovery, then only copied.
struct MediaFile
{
    QString mobId;
    QString masterMobId;
    QString umid;
    QString clipName;
    int clipNameSource = 0;
    QString project;
    QString bin;
    QString codec;
    QString codecLabelHex;
    QString resolution;
    QString frameRate;
    QString bitDepth;
    int audioSampleRate = 0;
    int channelCount = 0;
    qint64 durationFrames = 0;
    int fpsRounded = 0;
    bool dropFrame = false;
    QString sourcePath;
    QString sourceFile;
    QString sourceContainer;
    bool imported = false;
    QString filePath;
    QString fileName;
    QString extension;
    QString volumeName;
    QString volumeRoot;
    QString folder;
    QString volumePath;
    qint64 sizeBytes = 0;
    QDateTime created;
    int kind = 0; // 0 video, 1 audio; -1 while no usable header said which
    int type = 0;
    bool noReference = false;
    int dbStatus = 0;
    bool badUmid = false;
    bool nonPortable = false;
    bool noProject = false;
    bool inQuarantine = false;

    // Fills the fields still empty from a folder database mob; a clip name
    // only when no better source named the clip yet.
    void applyMdbRecord(const MdbMob& mob);
    // Known to the folder's mob database but placed in no project.
    void markNoProject();
    // Copies what a parsed MXF header says into the record.
    void applyMxfHeader(const MxfHeaderInfo& info);

    // The duration as a timecode text ("HH:MM:SS:FF", ";" when drop-frame).
    QString durationText() const;
};

Q_DECLARE_METATYPE(MediaFile)

// Registers the record types (and their lists) under their own names so they
// can travel through queued signals. Safe to call more than once.
void registerMediaMetaTypes();
