#include "scan/medianames.h"

QStringView nameBeforeParkingMarker(QStringView name)
{
    static constexpr QStringView markers[] = {u".__copyreplace_", u".__movereplace_", u".__rebalprobe_"};
    for (QStringView marker : markers) {
        const qsizetype pos = name.lastIndexOf(marker);
        if (pos > 0)
            return name.left(pos);
    }
    return name;
}

bool hasMediaExtension(QStringView name)
{
    return name.endsWith(u".mxf", Qt::CaseInsensitive) || name.endsWith(u".omf", Qt::CaseInsensitive)
        || name.endsWith(u".aif", Qt::CaseInsensitive) || name.endsWith(u".wav", Qt::CaseInsensitive);
}

bool isListedMediaFileName(QStringView name)
{
    return !name.startsWith(u'.') && hasMediaExtension(nameBeforeParkingMarker(name));
}
