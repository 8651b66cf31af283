#include <thread>

#include "platform/Beep.h"

namespace {

// Main's, not owned here.
AlsaTone* device = nullptr;

} // namespace

void PrepareSound(AlsaTone* tone) { device = tone; }

void Beep(uint32_t frequencyHz, uint32_t durationMs) { AwaitBeep(AskBeep(frequencyHz, durationMs)); }

BeepTicket AskBeep(uint32_t frequencyHz, uint32_t durationMs, BeepPlace place, std::chrono::milliseconds pauseBefore)
{
    const auto now = std::chrono::steady_clock::now();
    if (!device)
        return BeepTicket { 0, now + std::chrono::milliseconds(durationMs) };
    switch (place) {
    case BeepPlace::FirstOfSequence:
        return device->AskFirst(frequencyHz, durationMs, now);
    case BeepPlace::AfterPause:
        return device->AskAfter(frequencyHz, durationMs, pauseBefore, now);
    case BeepPlace::OnItsOwn:
        break;
    }
    return device->Ask(frequencyHz, durationMs, now);
}

void AwaitBeep(const BeepTicket& ticket)
{
    if (device)
        device->Await(ticket);
    else
        std::this_thread::sleep_until(ticket.end);
}

std::optional<std::chrono::steady_clock::time_point> BeepHeardAt(const BeepTicket& ticket)
{
    // The device thread places a tone within a millisecond or two of taking it; one held up
    // longer than this is in trouble, and its tone may well be silent.
    constexpr std::chrono::milliseconds PlacingLimit { 100 };
    if (!device)
        return std::nullopt;
    return device->HeardAt(ticket, std::chrono::steady_clock::now() + PlacingLimit);
}
