/*
 * Asks the condition about every 5 ms on the steady clock, and at least once even with a zero
 * deadline.
 */
#include "deadline.h"

#include <thread>

namespace xh {

bool poll(const std::function<bool()>& pred, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace xh
