#pragma once

#include <QString>

// Gives the calling thread, and the threads it starts from then on, a mount
// table of their own: a private copy of the current one, into which mounts
// made and removed elsewhere on the machine no longer reach. Call it before
// the test starts any thread that reads the mount table. False where the
// system has no such tables or forbids them; `why` then says so for a QSKIP.
bool enterPrivateMountTable(QString* why);

// A path that names the mount table this process had before it entered its
// private one, for `nsenter --mount=` in a child that acts as another
// program of the machine; empty where there is none.
QString machineMountTable();
