#include "midi/NoteQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

NoteQueue::NoteQueue()
    : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

NoteQueue::~NoteQueue()
{
    if (wake_ >= 0)
        close(wake_);
}

bool NoteQueue::Push(int key)
{
    const size_t pushed = pushed_.load(std::memory_order_relaxed);
    if (pushed - popped_.load(std::memory_order_acquire) == Capacity)
        return false;
    keys_[pushed % Capacity] = key;
    pushed_.store(pushed + 1, std::memory_order_release);
    // A counter that cannot overflow at this rate; a failed write leaves the key for the next wake.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    return true;
}

void NoteQueue::TakeWake()
{
    uint64_t count;
    [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
}

std::optional<int> NoteQueue::Pop()
{
    const size_t popped = popped_.load(std::memory_order_relaxed);
    if (popped == pushed_.load(std::memory_order_acquire))
        return std::nullopt;
    const int key = keys_[popped % Capacity];
    popped_.store(popped + 1, std::memory_order_release);
    return key;
}
