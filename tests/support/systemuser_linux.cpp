/*
 * Answers from the password database through getpwuid; the current user is the effective user id.
 */
#include "tests/support/systemuser.h"

#include <pwd.h>
#include <unistd.h>

bool hasPasswordDatabase()
{
    return true;
}

std::optional<QString> effectiveUserComment()
{
    const passwd* entry = getpwuid(geteuid());
    if (!entry)
        return std::nullopt;
    // An entry with no comment field gives an empty text, so only a missing entry gives nullopt.
    return QString::fromLocal8Bit(entry->pw_gecos ? entry->pw_gecos : "");
}

bool userIdHasEntry(unsigned int id)
{
    return getpwuid(uid_t(id)) != nullptr;
}

bool runsAsRoot()
{
    return geteuid() == 0;
}
