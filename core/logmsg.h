#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One scanner message on its way to the console pane.
struct LogMsg
{
    QtMsgType level = QtDebugMsg;
    QString category;
    QString message;
};

Q_DECLARE_METATYPE(LogMsg)
