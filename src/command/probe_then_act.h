#pragma once

#include <initializer_list>

// Runs `probe`; only when its status is zero runs each of `actions`, in order,
// ignoring their statuses. A probe that fails for any reason (a missing folder,
// a missing tool, a shell that did not start) counts as absence.
void probe_then_act(const char* probe, std::initializer_list<const char*> actions);
