#pragma once

#include <cstddef>
#include <optional>

#include "midi/SpscRing.h"

// Keys from a MIDI back end's thread (JACK's real-time one among them) to the thread that
// plays them: one producer, one consumer, a fixed ring with two counters, and an eventfd the
// consumer's thread watches. Push neither allocates nor locks; a full ring drops the key.
class NoteQueue {
public:
    static constexpr size_t Capacity = 256;

    NoteQueue();
    ~NoteQueue();
    NoteQueue(const NoteQueue&) = delete;
    NoteQueue& operator=(const NoteQueue&) = delete;

    // Producer side. False when the ring was full and the key was dropped.
    bool Push(int key);

    // Consumer side: readable while keys wait. TakeWake first, then Pop until empty, so a key
    // pushed in between wakes the consumer again.
    int WakeFd() const { return wake_; }
    void TakeWake();
    std::optional<int> Pop();

private:
    SpscRing<int, Capacity> keys_;
    int wake_ = -1;
};
