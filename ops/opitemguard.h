#pragma once

class OpLog;

// Scope over one journal item: an item that leaves its scope without an
// outcome record gets fail "interrupted", so the journal never shows an
// announced step as still running after the run went on.
class OpItemGuard
{
public:
    explicit OpItemGuard(OpLog* journal);
    ~OpItemGuard();

    OpItemGuard(const OpItemGuard&) = delete;
    OpItemGuard& operator=(const OpItemGuard&) = delete;

    OpLog* log = nullptr;
    int id = -1;
    bool settled = false;
};
