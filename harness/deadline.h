#ifndef ROLLANZA_DEADLINE_H
#define ROLLANZA_DEADLINE_H

// Every wait of the harness polls with a deadline: nothing a test waits
// for can hang it.

#include <chrono>
#include <functional>

namespace xh {

// Polls pred until it holds or the deadline passes; returns its last answer.
bool poll(const std::function<bool()>& pred, std::chrono::milliseconds deadline = std::chrono::seconds(10));

} // namespace xh

#endif
