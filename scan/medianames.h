#pragma once

#include <QStringView>

// The media name in front of a parking or probe marker (".__copyreplace_",
// ".__movereplace_", ".__rebalprobe_"): it decides whether such a file is
// media. Names without a marker come back whole.
QStringView nameBeforeParkingMarker(QStringView name);

bool hasMediaExtension(QStringView name);

// A file the scan lists as media: not hidden, and a media extension in front
// of any parking marker. The rebalance counts exactly these.
bool isListedMediaFileName(QStringView name);
