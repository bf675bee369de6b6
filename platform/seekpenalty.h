#pragma once

#include <QString>

#include <optional>

// Whether the storage that holds `path` loses time moving between places on
// it (a spinning disk), as the system reports it: true, false (a solid-state
// disk, memory), or none where the system does not say (a network share, a
// volume whose disk it cannot name).
std::optional<bool> hasSeekPenalty(const QString& path);
