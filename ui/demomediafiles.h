#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "core/mediafile.h"

// The made-up rows that the Debug showcase fills its dialogs with.
MediaFile demoMediaFile(const QString& clipName, const QString& fileName, const QString& project, int kind,
                        const QString& codec, const QString& resolution, const QString& frameRate, qint64 sizeBytes,
                        const QString& folder);
QList<MediaFile> demoMediaFiles();
