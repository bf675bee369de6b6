#pragma once

#include <QString>
#include <QStringView>

// The media name in front of a parking or probe marker (copyReplaceMarker,
// moveReplaceMarker, rebalanceProbeMarker of core/hiddennames.h, in this
// order, each by its last place): it decides whether such a file is media.
// Names without a marker come back whole.
QStringView nameBeforeParkingMarker(QStringView name);

bool hasMediaExtension(QStringView name);

// A file the scan lists as media: not hidden, and a media extension in front
// of any parking marker. The rebalance counts exactly these.
bool isListedMediaFileName(QStringView name);

// The scan's one line for a folder where `count` names were left out because
// they are not valid in the file-name codec (not UTF-8 on Linux).
QString unreadableNamesMessage(int count, const QString& folderName);
