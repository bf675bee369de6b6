#pragma once

#include <QByteArray>
#include <QString>

// Readable codec name for an essence coding label; DNx names gain their
// bit-rate figure from the frame-rate text ("29.97", "25", ...). Empty for an
// empty label; labels not in the table are named by their family.
QString codecNameForEssenceLabel(const QByteArray& label, const QString& frameRate);

// "Float" for 254, otherwise "%1-bit".
QString bitDepthText(unsigned bits);
