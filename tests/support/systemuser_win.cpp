#include "tests/support/systemuser.h"

// Accounts live in the security database here, with no password file.
bool hasPasswordDatabase()
{
    return false;
}

std::optional<QString> effectiveUserComment()
{
    return std::nullopt;
}

bool userIdHasEntry(unsigned int)
{
    return false;
}

bool runsAsRoot()
{
    return false;
}
