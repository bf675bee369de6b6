#pragma once

#include <QByteArray>
#include <QString>

// What the header metadata at the start of one MXF file says about it.
struct MxfHeaderInfo
{
    QString codec;
    QString resolution;
    QString frameRate;
    QString bitDepth;
    QString umid;
    QString packageName;
    bool nameSourceIsMaterial = false;
    bool isPrecompute = false;
    QByteArray essenceLabel;
    int storedWidth = 0;
    int storedHeight = 0;
    int channelCount = 0;
    int audioSampleRate = 0;
    int frameLayout = -1;
    qint64 duration = 0;
    int fpsRounded = 0;
    bool dropFrame = false;
    qint64 containerDuration = 0;
    bool isAudio = false;
    bool usable = false;
};

// Reads the first 256 KiB of the file (512 KiB when the first part lacks the
// package details) and parses them. bytesRead may be null.
MxfHeaderInfo parseMxfFile(const QString& path, qint64* bytesRead);

// Parses a buffer holding the start of an MXF file. Safe on any bytes.
MxfHeaderInfo parseMxfHeaderMetadata(const QByteArray& buffer);

// One descriptor or package local set, value bytes [valueStart, valueStart + valueLength).
void readMxfDescriptor(const QByteArray& buffer, qint64 valueStart, qint64 valueLength, MxfHeaderInfo& info);
void readMxfPackage(const QByteArray& buffer, qint64 valueStart, qint64 valueLength, MxfHeaderInfo& info,
                    bool isMaterial);

// The last min(length, 8) bytes at valueStart as a big-endian signed number;
// -1 for values shorter than 4 bytes. Bytes outside the buffer read as 0.
qint64 readTagInteger(const QByteArray& buffer, qint64 valueStart, qint64 length);

bool isSoundEssenceLabel(const QByteArray& label);
