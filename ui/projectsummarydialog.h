#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/mediafile.h"

class QDialog;
class QWidget;

// What one project holds in the scanned files.
struct ProjectStats
{
    QString project;
    int videoCount = 0;
    int audioCount = 0;
    // Files whose header said neither video nor audio (never read, or unreadable).
    int noHeaderCount = 0;
    qint64 noHeaderBytes = 0;
    qint64 totalBytes = 0;
    QStringList bins;
};

// A table of video, audio, bin and byte totals per project over `files`, with
// the files no readable header placed, so each row adds up to the project's files;
// projects in code-unit order; modeless, deleted when closed. The caller shows it.
QDialog* projectSummaryDialog(QWidget* parent, const QList<MediaFile>& files);
