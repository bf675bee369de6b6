#include "core/mediafile.h"

#include "readers/mdbreader.h"
#include "readers/mxfheader.h"

#include <algorithm>

// The record's fill functions that take what the readers found; only the
// scan calls them, so they live beside it and the record needs no reader.

void MediaFile::applyMdbRecord(const MdbMob& mob)
{
    if (!mob.name.isEmpty() && clipNameSource < ClipNameFromMdb) {
        clipName = mob.name;
        clipNameSource = ClipNameFromMdb;
    }
    if (bin.isEmpty() && !mob.bin.isEmpty())
        bin = mob.bin;
    if (sourcePath.isEmpty() && !mob.sourcePath.isEmpty())
        sourcePath = mob.sourcePath;
    if (sourceFile.isEmpty() && !mob.sourceFile.isEmpty())
        sourceFile = mob.sourceFile;
    if (sourceContainer.isEmpty() && !mob.container.isEmpty())
        sourceContainer = mob.container;
    if (mob.imported)
        imported = true;
}

void MediaFile::applyMxfHeader(const MxfHeaderInfo& info)
{
    if (info.usable) {
        // The header's UMID is mostly the master or file mob id the folder's
        // database gave, and its name the database's clip name: an equal
        // text keeps the record's buffer rather than holding another.
        if (!info.umid.isEmpty()) {
            if (info.umid == masterMobId)
                umid = masterMobId;
            else if (info.umid == mobId)
                umid = mobId;
            else
                umid = info.umid;
        }
        if (info.nameSourceIsMaterial && !info.packageName.isEmpty() && clipNameSource < ClipNameFromMxf) {
            if (clipName != info.packageName)
                clipName = info.packageName;
            clipNameSource = ClipNameFromMxf;
        }
        if (!info.codec.isEmpty())
            codec = info.codec;
        if (!info.resolution.isEmpty())
            resolution = info.resolution;
        if (!info.frameRate.isEmpty())
            frameRate = info.frameRate;
        if (!info.bitDepth.isEmpty())
            bitDepth = info.bitDepth;
        if (!info.essenceLabel.isEmpty())
            codecLabelHex = QString::fromLatin1(info.essenceLabel.toHex().toUpper());
        if (info.audioSampleRate > 0)
            audioSampleRate = info.audioSampleRate;
        if (info.channelCount > 0)
            channelCount = info.channelCount;
        if (info.duration > 0)
            durationFrames = info.duration;
        if (info.fpsRounded > 0)
            fpsRounded = info.fpsRounded;
        if (info.dropFrame)
            dropFrame = true;
        kind = info.isAudio ? Audio : Video;
    }
    if (!umid.isEmpty()) {
        badUmid = std::all_of(umid.cbegin(), umid.cend(),
                              [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('.'); });
    }
    type = info.isPrecompute ? Precompute : Media;
}
