#pragma once

#include <QThreadPool>

// The pool of the scan's folder and header tasks. A task can hang in a read
// on a dead network share; the global pool is waited for without end when
// the application object goes away, so these tasks run on a pool of their
// own that the program never waits for: a stuck read cannot keep it from
// exiting.
QThreadPool* scanThreadPool();
