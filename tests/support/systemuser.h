#pragma once

#include <QString>

#include <optional>

// Whether the system keeps its users in a password database (getpwuid).
bool hasPasswordDatabase();

// The comment ("GECOS") field of the effective user's entry; nullopt when
// the user has no entry or there is no database.
std::optional<QString> effectiveUserComment();

// Whether the user id has an entry.
bool userIdHasEntry(unsigned int id);

// Whether the program runs with the right to take on other user ids (root).
bool runsAsRoot();
