#pragma once

#include <QString>

// The logged-in user's full name as the operating system records it; empty
// when it records none.
QString systemUserDisplayName();
