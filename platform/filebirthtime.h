#pragma once

#include <QDateTime>
#include <QFileDevice>

// Sets the creation time of an open file. Windows gives a file created under
// a name deleted moments before the deleted file's creation time (file-system
// tunneling), so a file recreated in place must be stamped to be seen as new.
// Where the platform cannot set a creation time this does nothing and
// succeeds: there a new file is always born now.
bool setFileBirthTime(QFileDevice& file, const QDateTime& time);
