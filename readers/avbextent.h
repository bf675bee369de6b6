#pragma once

#include <QString>

// Whether an Avid bin holds all of itself. A bin written by Avid starts with
// a document header that counts its objects, and each object gives its own
// size, so a bin cut short (a copy that stopped, a full disk) is told from a
// whole one. Bytes that carry only the bin signature have no such structure.
enum class AvbExtent {
    Whole,        // every object the header counts lies within the file
    Cut,          // the file ends before its last object
    Unstructured, // no document header after the signature: nothing to check
    Unreadable,   // the file could not be opened or read
};

AvbExtent avidBinExtent(const QString& path);
