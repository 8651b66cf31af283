/*
 * Holds the engine's shared settings and restores their start-up values.
 */
#include "engine/PlaybackSettings.h"

#include "engine/Random.h"

TPlaybackSettings PlaybackSettings;

void ResetEngineState()
{
    PlaybackSettings = TPlaybackSettings {};
    RandomState = 0;
}
