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

QString MediaFile::durationText() const
{
    if (durationFrames < 1)
        return QString();
    qint64 fps = fpsRounded;
    if (fps < 1) {
        const double rate = frameRate.toDouble();
        if (!(rate >= 1.0 && rate < 1000.0))
            return QString();
        fps = qint64(std::round(rate));
    }
    if (fps < 1)
        return QString();

    const qint64 n = durationFrames;
    QString sep = QStringLiteral(":");
    qint64 minutes = 0;
    qint64 seconds = 0;
    qint64 frames = 0;
    if (dropFrame && (fps == 30 || fps == 60)) {
        sep = QStringLiteral(";");
        // Drop-frame skips d frame numbers at the start of every minute not divisible by ten.
        const qint64 d = fps / 15;
        const qint64 tenMinutes = fps * 600 - 9 * d;
        const qint64 minute = fps * 60;
        minutes = (n / tenMinutes) * 10;
        qint64 m = n % tenMinutes;
        if (m >= minute) {
            minutes += (m - minute) / (minute - d) + 1;
            m = d + (m - minute) % (minute - d);
        }
        seconds = m / fps;
        frames = m % fps;
    } else {
        const qint64 totalSeconds = n / fps;
        frames = n % fps;
        minutes = totalSeconds / 60;
        seconds = totalSeconds % 60;
    }
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1%2%3%4%5%6%7")
        .arg(two(minutes / 60), sep, two(minutes % 60), sep, two(seconds), sep, two(frames));
}

void MediaFile::markNoProject()
{
    noProject = true;
    noReference = false;
    dbStatus = DatabasesRead;
    project = QStringLiteral("No project");
}

void MediaFile::markMatchPending()
{
    matchPending = true;
    noReference = false;
    noProject = false;
    project = QStringLiteral("Not matched (scan cancelled)");
}
