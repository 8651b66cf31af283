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
    if (!keys_.Push(key))
        return false;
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
    const int* key = keys_.Front();
    if (!key)
        return std::nullopt;
    const int taken = *key;
    keys_.Pop();
    return taken;
}
