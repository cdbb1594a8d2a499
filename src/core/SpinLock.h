#pragma once
// A byte spin lock: held only for short sections, never nested, taken from any thread.

#include <atomic>
#include <cstdint>
#include <thread>

namespace Orvalith {

class SpinLock {
public:
    void lock() noexcept {
        while (flag.exchange(1, std::memory_order_acquire) != 0) {
            // Yield rather than burn the core another thread needs to release the lock.
            while (flag.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
        }
    }
    void unlock() noexcept { flag.store(0, std::memory_order_release); }

private:
    std::atomic<uint8_t> flag{0};
};

class SpinGuard {
public:
    explicit SpinGuard(SpinLock& l) noexcept : lock(l) { lock.lock(); }
    ~SpinGuard() { lock.unlock(); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    SpinLock& lock;
};

}  // namespace Orvalith
