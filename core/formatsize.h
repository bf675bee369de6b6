#pragma once

#include <QString>
#include <QtGlobal>

// Bytes in decimal units: "%1 TB", "%1 GB", "%1 MB" with one decimal,
// "%1 KB" without, "%1 B". Negative sizes count as 0.
QString formatSize(qint64 bytes);
