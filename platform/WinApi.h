#pragma once

#include <chrono>
#include <cstdint>

class AlsaTone;

// Milliseconds since the system started, wrapping at 2^32 like the original counter.
uint32_t GetTickCount();

// The steady-clock moment at which GetTickCount() first reads `ms` past `fromTick` (now, if
// it already has): the end of a wait, exact to the count's step.
std::chrono::steady_clock::time_point TickDeadline(uint32_t fromTick, uint32_t ms);

// Calendar time in whole seconds.
int64_t CalendarSeconds();

// Sounds one tone on the sound card and returns when it has finished playing. Never fails:
// without a usable device the call still lasts the tone's length, silently, and the
// trouble is reported once on standard error.
void Beep(uint32_t frequencyHz, uint32_t durationMs);
// Beep in two halves, for a caller that waits on another thread than the one that asks:
// AskBeep hands the tone over at once (its place in the sound and its end count from now),
// AwaitBeep blocks as Beep does.
struct BeepTicket {
    uint64_t tone; // 0: nothing to wait for but the end
    std::chrono::steady_clock::time_point end;
};
BeepTicket AskBeep(uint32_t frequencyHz, uint32_t durationMs);
void AwaitBeep(const BeepTicket& ticket);

// Beep plays on `tone` from now on; nullptr (as at start): silently. The program's one
// device is made and owned by main, which opens it at once, so the first tone does not wait.
void PrepareSound(AlsaTone* tone);
