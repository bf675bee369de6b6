#include "readers/wholedevice.h"

#include <algorithm>

bool readWholeDevice(QIODevice& device, QByteArray& data)
{
    constexpr qint64 kChunk = 1 << 20;
    data.clear();
    const qint64 expected = device.isSequential() ? 0 : std::max<qint64>(device.size() - device.pos(), 0);
    QByteArray out;
    out.reserve(expected + 1);
    for (;;) {
        const qint64 want = std::max<qint64>(expected - out.size(), 0) + kChunk;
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
