#pragma once

#include <QByteArray>
#include <QIODevice>

// Reads an open device from its current position to its end. QIODevice::readAll
// stops at a read error and returns what it had, which looks like a shorter
// file; here a read error is a failure: false, with the device's error string
// saying why, and `data` left empty.
bool readWholeDevice(QIODevice& device, QByteArray& data);
