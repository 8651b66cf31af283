#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// A fixed ring between one producing and one consuming thread: two counters, no lock, no
// allocation, so either side may be a real-time thread.
template <typename T, size_t N>
class SpscRing {
public:
    // False when full: the value is not taken.
    bool Push(const T& value)
    {
        const size_t pushed = pushed_.load(std::memory_order_relaxed);
        if (pushed - popped_.load(std::memory_order_acquire) == N)
            return false;
        items_[pushed % N] = value;
        pushed_.store(pushed + 1, std::memory_order_release);
        return true;
    }

    // The oldest value, left in place; nullptr when empty.
    const T* Front() const
    {
        const size_t popped = popped_.load(std::memory_order_relaxed);
        if (popped == pushed_.load(std::memory_order_acquire))
            return nullptr;
        return &items_[popped % N];
    }

    void Pop() { popped_.store(popped_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    bool Empty() const { return popped_.load(std::memory_order_acquire) == pushed_.load(std::memory_order_acquire); }

private:
    std::array<T, N> items_ {};
    std::atomic<size_t> pushed_ { 0 };
    std::atomic<size_t> popped_ { 0 };
};
