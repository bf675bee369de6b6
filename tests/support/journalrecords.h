#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The records of the journal (JSON lines) at `path`, in the order written;
// none where it cannot be opened.
QList<QJsonObject> journalRecords(const QString& path);
