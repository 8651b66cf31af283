#pragma once

#include <cstdint>
#include <functional>

class EnginePlatform;

// Improvises a random walk over the keys for the given number of seconds, pumping messages
// in its rests so Stop and the rest of the window stay usable. `playTimeSeconds` reads the
// play-time field; whatever it throws ends the run before any note and reaches the caller.
// A negative time plays until Stop. A start nested beyond MaxNestedSequences does nothing.
void AutoPlay(EnginePlatform& platform, const std::function<int32_t()>& playTimeSeconds);
