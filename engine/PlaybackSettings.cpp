#include "engine/PlaybackSettings.h"

TPlaybackSettings PlaybackSettings;
