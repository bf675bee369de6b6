#pragma once

// How one file step of a run ended (a copy with its read-back, a hash of a
// file): the codes such steps return.
enum class StepResult : int {
    Done = 0,
    Failed = 1,    // the step says why, in its message or item signal
    Cancelled = 2, // the user's cancel stopped it; nothing of it is left
};
