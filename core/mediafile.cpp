/*
 * Registers the record types for queued signals and turns a MediaFile's frame count into timecode.
 * writeDurationText takes the frames per second from fpsRounded, or else from the rounded
 * frameRate text. It splits the count into hours, minutes, seconds and frames, counting drop-frame
 * at 30 and 60, and writes ASCII into the caller's buffer. durationText wraps that buffer into a
 * QString, and the two mark methods set a file's database flags and project label.
 */
#include "core/mediafile.h"

#include "core/logmsg.h"
#include "core/volumeinfo.h"

#include <cmath>

void registerMediaMetaTypes()
{
    qRegisterMetaType<MediaFile>("MediaFile");
    qRegisterMetaType<VolumeInfo>("VolumeInfo");
    qRegisterMetaType<LogMsg>("LogMsg");
    qRegisterMetaType<QList<MediaFile>>();
    qRegisterMetaType<QList<VolumeInfo>>();
    qRegisterMetaType<QList<LogMsg>>();
}

namespace {

// v in decimal, at least two digits; returns the end of what it wrote.
char* writeTwoOrMoreDigits(char* out, qint64 v)
{
    // 24 places hold every digit of a non-negative qint64, which has at most 19.
    char digits[24];
    int count = 0;
    // The do-while writes "0" for zero. Digits are gathered lowest first and copied out in
    // reverse, so 7 gives "07" and 123 gives "123".
    do {
        digits[count++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (count < 2)
        digits[count++] = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

} // namespace

qsizetype MediaFile::writeDurationText(char* out) const
{
    // A zero or negative frame count gives empty text.
    if (durationFrames < 1)
        return 0;
    qint64 fps = fpsRounded;
    if (fps < 1) {
        const double rate = frameRate.toDouble();
        // A frameRate that does not read as a number between 1 and just under 1000 gives empty
        // text; NaN fails both comparisons.
        if (!(rate >= 1.0 && rate < 1000.0))
            return 0;
        fps = qint64(std::round(rate));
    }
    if (fps < 1)
        return 0;

    const qint64 n = durationFrames;
    char sep = ':';
    qint64 minutes = 0;
    qint64 seconds = 0;
    qint64 frames = 0;
    // dropFrame at any other rate is counted plainly, with ':' as the separator.
    if (dropFrame && (fps == 30 || fps == 60)) {
        sep = ';';
        // Drop-frame skips d frame numbers at the start of every minute not divisible by ten.
        const qint64 d = fps / 15;
        // At 30 fps, ten minutes hold 18000 - 18 = 17982 frame numbers and a minute holds 1800.
        const qint64 tenMinutes = fps * 600 - 9 * d;
        const qint64 minute = fps * 60;
        minutes = (n / tenMinutes) * 10;
        qint64 m = n % tenMinutes;
        // The first minute of each ten keeps all its numbers; each later minute holds minute - d
        // frames and starts counting at d. For frame 1800 at 30 fps: minutes becomes 1 and m
        // becomes 2, giving "00;01;00;02".
        if (m >= minute) {
            minutes += (m - minute) / (minute - d) + 1;
            m = d + (m - minute) % (minute - d);
        }
        seconds = m / fps;
        frames = m % fps;
    } else {
        // At 25 fps, 250 frames give 10 seconds and 0 frames: "00:00:10:00".
        const qint64 totalSeconds = n / fps;
        frames = n % fps;
        minutes = totalSeconds / 60;
        seconds = totalSeconds % 60;
    }
    // Hours do not wrap at 24, and from 100 hours on the hours field simply gets more digits.
    char* end = writeTwoOrMoreDigits(out, minutes / 60);
    *end++ = sep;
    end = writeTwoOrMoreDigits(end, minutes % 60);
    *end++ = sep;
    end = writeTwoOrMoreDigits(end, seconds);
    *end++ = sep;
    end = writeTwoOrMoreDigits(end, frames);
    return qsizetype(end - out);
}

QString MediaFile::durationText() const
{
    char text[durationTextCapacity];
    const qsizetype size = writeDurationText(text);
    return size == 0 ? QString() : QString::fromLatin1(text, size);
}

void MediaFile::markNoProject()
{
    // The mob database knows the file, so noReference is cleared and the databases count as read.
    noProject = true;
    noReference = false;
    dbStatus = DatabasesRead;
    project = QStringLiteral("No project");
}

void MediaFile::markMatchPending()
{
    // noReference and noProject are both cleared, since neither is known before matching.
    matchPending = true;
    noReference = false;
    noProject = false;
    project = QStringLiteral("Not matched (scan cancelled)");
}
