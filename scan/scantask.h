#pragma once

#include <QString>

// One folder for a pool task of the folder scan.
struct ScanTask
{
    QString folderPath;
    QString folderName;
    QString locationName;
    QString locationRoot;
};
