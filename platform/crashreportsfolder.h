#pragma once

#include <QString>

// The folder in which the system keeps applications' crash reports named
// after the program; empty where it keeps none.
QString systemCrashReportsFolder();
