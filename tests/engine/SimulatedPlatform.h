#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/EnginePlatform.h"

// A clock that only moves when the engine acts: a tone advances it by its length, a dispatch
// with nothing to deliver sleeps it to the next scripted message or the end of the idle
// time allowed. Scripted "messages" run from the dispatch once their time has come, nested
// exactly as a real click during a wait would be.
class SimulatedPlatform : public EnginePlatform {
public:
    struct Note {
        uint32_t startMs;
        uint32_t frequencyHz;
        uint32_t durationMs;
        int focusedKey;
        uint32_t pauseBeforeMs;
    };

    uint32_t now = 0;
    int64_t epochSeconds = 1'700'000'000;
    int focusedKey = 0;
    int dispatches = 0;
    std::vector<Note> notes;
    std::function<void(const Note&)> onTone; // runs after the tone, e.g. to stop on a key

    void At(uint32_t ms, std::function<void()> message) { script.emplace(ms, std::move(message)); }
    // Scripted messages not yet delivered.
    size_t Pending() const { return script.size(); }

    void Tone(uint32_t frequencyHz, uint32_t durationMs, uint32_t pauseBeforeMs) override
    {
        notes.push_back({ now, frequencyHz, durationMs, focusedKey, pauseBeforeMs });
        now += durationMs;
        if (onTone)
            onTone(notes.back());
    }
    uint32_t TickCount() override { return now; }
    void ProcessMessages(uint32_t fromTick, uint32_t maxIdleMs) override
    {
        ++dispatches;
        if (DeliverDue())
            return;
        // Nothing pending: sleep until the next message or the end of the idle time allowed,
        // and deliver what has come by then, as a real queue's wake-up would.
        const uint32_t idle = now - fromTick;
        uint32_t sleep = idle < maxIdleMs ? maxIdleMs - idle : 0;
        if (!script.empty())
            sleep = std::min(sleep, script.begin()->first - now);
        now += sleep;
        DeliverDue();
    }
    void FocusKey(int key) override { focusedKey = key; }
    int64_t CalendarSeconds() override { return epochSeconds + now / 1000; }

private:
    // One message at a time, taken out before it runs, as from a real queue: a handler that
    // waits dispatches the next ones itself, still in their order.
    bool DeliverDue()
    {
        bool delivered = false;
        while (!script.empty() && static_cast<int32_t>(script.begin()->first - now) <= 0) {
            std::function<void()> message = std::move(script.begin()->second);
            script.erase(script.begin());
            message();
            delivered = true;
        }
        return delivered;
    }

    std::multimap<uint32_t, std::function<void()>> script;
};
