#pragma once

#include <QLocale>

// The calling thread's English (United Kingdom) locale, for counts shown with
// thousands separators. Each thread has its own; none is shared.
QLocale& numberLocale();
