#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "sound/AlsaTone.h"

// Sounds one tone on the sound card and returns when it has finished playing. Never fails:
// without a usable device the call still lasts the tone's length, silently, and the
// trouble is reported once on standard error.
void Beep(uint32_t frequencyHz, uint32_t durationMs);
// Beep in two halves, for a caller that waits on another thread than the one that asks:
// AskBeep hands the tone over at once, AwaitBeep blocks as Beep does. A tone on its own is
// heard as soon as it can be; the first of a sequence a moment later, and one that follows
// the last after `pauseBefore` and is asked for late, from where that pause ended, as far as
// the sound still allows (AlsaTone::AskFirst, AskAfter).
using BeepTicket = AlsaTone::Ticket;
enum class BeepPlace { OnItsOwn, FirstOfSequence, AfterPause };
BeepTicket AskBeep(uint32_t frequencyHz, uint32_t durationMs, BeepPlace place = BeepPlace::OnItsOwn,
    std::chrono::milliseconds pauseBefore = {});
void AwaitBeep(const BeepTicket& ticket);

// Beep plays on `tone` from now on; nullptr (as at start): silently. The program's one
// device is made and owned by main, which opens it at once, so the first tone does not wait.
void PrepareSound(AlsaTone* tone);

// When the tone's first sample is heard, once the device has placed it (AlsaTone::HeardAt),
// waiting for that a moment at most; nothing for a silent tone.
std::optional<std::chrono::steady_clock::time_point> BeepHeardAt(const BeepTicket& ticket);
