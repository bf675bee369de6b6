#pragma once

#include <QByteArray>
#include <QtGlobal>

// A 32-byte mob id shaped like the ones Avid writes (SMPTE UMID label,
// length 13h, zero instance number, a serial-derived material number ending in
// Avid's 06 0E 2B 34 7F 7F 2A 80). Bytes 16 to 23 never hold 06, so the id
// has no second UMID prefix inside it.
QByteArray fixtureMobId(quint32 serial);

// The 32 bytes with bytes 16-19, 20-21 and 22-23 reversed.
QByteArray fixtureAlternateOrder(const QByteArray& id);
