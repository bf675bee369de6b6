#pragma once

#include <QString>
#include <QStringView>

// How many regular files (links to them followed) lie directly in
// `folderPath` whose names `wanted` accepts. Hidden entries and names that
// start with "." are left out. Only names are read where the file system's
// directory entries tell the kind, so large folders count quickly. An
// unreadable folder counts 0.
int countFolderFiles(const QString& folderPath, bool (*wanted)(QStringView name));
