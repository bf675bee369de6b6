#pragma once

#include <QLoggingCategory>

// The program's seven logging categories. Each passes warnings and worse on
// its own; initLogging() enables their debug messages by rule.
const QLoggingCategory& lcAvb();
const QLoggingCategory& lcMdb();
const QLoggingCategory& lcMxf();
const QLoggingCategory& lcPmr();
const QLoggingCategory& lcScanner();
const QLoggingCategory& lcVolume();
const QLoggingCategory& lcWorker();
