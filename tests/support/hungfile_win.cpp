#include "tests/support/hungfile.h"

// Named pipes live in their own namespace here, never in a folder.
bool HungFile::supported()
{
    return false;
}

HungFile::HungFile(const QString&)
{
}

HungFile::~HungFile() = default;

bool HungFile::readerHeld()
{
    return false;
}

void HungFile::release()
{
}
