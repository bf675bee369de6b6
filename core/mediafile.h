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
    // The values of the int fields below, as stored in the record.

    // Where `clipName` came from. A writer names the clip only when this is
    // below its own source and then raises it, so an MXF name replaces an
    // MDB name and never the reverse.
    enum ClipNameSource : int {
        NoClipName = 0,
        ClipNameFromMdb = 1,
        ClipNameFromMxf = 2,
    };
    // What the file's essence is; unknown while no usable header said which.
    enum Kind : int {
        UnknownKind = -1,
        Video = 0,
        Audio = 1,
    };
    enum Type : int {
        Media = 0,
        Precompute = 1,
    };
    // The state of the folder's databases for a file no database entry
    // placed in a project (the file's own record), or of a folder as a whole.
    enum DbStatus : int {
        DatabasesRead = 0,       // read, or not needed
        NoDatabases = 1,         // the folder holds neither msmFMID.pmr nor msmMMOB.mdb
        DatabasesUnreadable = 2, // one is there but unreadable or incomplete
    };

    QString mobId;
    QString masterMobId;
    QString umid;
    QString clipName;
    int clipNameSource = NoClipName;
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
    int kind = Video;
    int type = Media;
    bool noReference = false;
    int dbStatus = DatabasesRead;
    bool badUmid = false;
    bool nonPortable = false;
    bool noProject = false;
    bool inQuarantine = false;
    // A cancelled scan stopped before the folder's databases were matched
    // against this file: whether they reference it is not known.
    bool matchPending = false;

    // Fills the fields still empty from a folder database mob; a clip name
    // only when no better source named the clip yet. Defined with the scan,
    // its only caller (scan/mediafile_fill.cpp), as is applyMxfHeader.
    void applyMdbRecord(const MdbMob& mob);
    // Known to the folder's mob database but placed in no project.
    void markNoProject();
    // Not yet matched against the folder's databases: neither unreferenced
    // nor placed.
    void markMatchPending();
    // Copies what a parsed MXF header says into the record.
    void applyMxfHeader(const MxfHeaderInfo& info);

    // The duration as a timecode text ("HH:MM:SS:FF", ";" when drop-frame).
    QString durationText() const;
    // The same text in ASCII into `out`, which has room for
    // durationTextCapacity bytes; its length, 0 where the text is empty.
    qsizetype writeDurationText(char* out) const;
    static constexpr qsizetype durationTextCapacity = 64;
};

Q_DECLARE_METATYPE(MediaFile)

// Registers the record types (and their lists) under their own names so they
// can travel through queued signals. Safe to call more than once.
void registerMediaMetaTypes();
