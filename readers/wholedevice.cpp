#include "readers/wholedevice.h"

#include <QDebug>
#include <QFile>

#include <algorithm>

bool readWholeDevice(QIODevice& device, QByteArray& data)
{
    constexpr qint64 chunk = 1 << 20;
    data.clear();
    const qint64 expected = device.isSequential() ? 0 : std::max<qint64>(device.size() - device.pos(), 0);
    QByteArray out;
    out.reserve(expected + 1);
    // The first read asks for one byte more than the size, which shows a file
    // that grew and otherwise fits the reservation: a folder database is read
    // without a megabyte more than it holds.
    for (;;) {
        const qint64 room = expected + 1 - out.size();
        const qint64 want = room > 0 ? room : chunk;
        const qsizetype start = out.size();
        out.resize(start + want);
        const qint64 got = device.read(out.data() + start, want);
        if (got < 0)
            return false;
        out.resize(start + got);
        if (got == 0)
            break;
    }
    data = std::move(out);
    return true;
}

bool readWholeFile(const QString& path, QByteArray& data, const QLoggingCategory& (*category)())
{
    data.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(category) << "cannot open" << path << file.errorString();
        return false;
    }
    return readWholeDevice(file, data, path, category);
}

bool readWholeDevice(QIODevice& device, QByteArray& data, const QString& path, const QLoggingCategory& (*category)())
{
    if (readWholeDevice(device, data))
        return true;
    qCWarning(category) << "cannot read" << path << device.errorString();
    return false;
}
