#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

// The readers warn about every damaged input; the fuzzers still build each
// message (debug ones included) but print none of them.
inline void fuzzSilenceLog()
{
    QLoggingCategory::setFilterRules(QStringLiteral("clipharbour.*.debug=true"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}
