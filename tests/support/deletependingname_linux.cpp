#include "tests/support/deletependingname.h"

// A removed name is free at once here, however many hold the file.
DeletePendingName::DeletePendingName(const QString&)
{
}

DeletePendingName::~DeletePendingName() = default;

void DeletePendingName::release()
{
}
