/*
 * Timing helpers: a median (the upper middle for even counts, 0 when empty) and elapsed
 * milliseconds.
 */
#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

inline double ms(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e6;
}
