/*
 * Assembles the id from a fixed prefix, the serial as four digits, four pseudo-random bytes from a
 * xorshift seeded by the serial, and a fixed suffix; the same serial gives the same id.
 */
#include "tests/support/fixturemobid.h"

#include <utility>

QByteArray fixtureMobId(quint32 serial)
{
    QByteArray id = QByteArray::fromHex("060a2b340101010101010f0013000000");
    // The serial in four base-250 digits, each byte skipping the value 06.
    quint32 rest = serial;
    char digits[4];
    for (int i = 3; i >= 0; --i) {
        const uchar d = uchar(rest % 250);
        rest /= 250;
        // Shifting digits 6 and up by one keeps 06 out: serial 300 gives 0, 0, 1, 51.
        digits[i] = char(d < 6 ? d : d + 1);
    }
    id.append(digits, 4);
    quint32 x = serial * 2654435761u + 0x9E3779B9u;
    for (int i = 0; i < 4; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const uchar b = uchar(x >> 11);
        id.append(char(b == 0x06 ? 0x07 : b));
    }
    id.append(QByteArray::fromHex("060e2b347f7f2a80"));
    return id;
}

QByteArray fixtureAlternateOrder(const QByteArray& id)
{
    QByteArray other = id;
    if (other.size() < 24)
        return other;
    std::swap(other[16], other[19]);
    std::swap(other[17], other[18]);
    std::swap(other[20], other[21]);
    std::swap(other[22], other[23]);
    return other;
}
