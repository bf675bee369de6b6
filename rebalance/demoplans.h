#pragma once

#include "rebalance/rebalanceplan.h"

// Ready-made plans for the Debug menu's rebalance demos. Their paths are made
// up; the demo dialog only previews them and simulates the run.
RebalancePlan makeDemoPlanSmall();
RebalancePlan makeDemoPlanBig();
RebalancePlan makeDemoPlanReallyBig();

// Appends `count` moves of one 10 MiB file from `from` to `to` (all sharing
// one source path) and adds them to both folders' in and out counts.
void addDemoMoves(RebalancePlan& plan, const MxfFolderId& from, const MxfFolderId& to, int count);
RebalanceFolder* findNumberedFolder(RebalancePlan& plan, const MxfFolderId& id);
