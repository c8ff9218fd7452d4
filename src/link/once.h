#pragma once

#include <mutex>
#include <utility>

// Lets only the first of several completions act.
class Once {
public:
    // True for the first caller only.
    bool claim() {
        std::lock_guard guard(lock);
        return !std::exchange(done, true);
    }

private:
    std::mutex lock;
    bool done = false;
};
