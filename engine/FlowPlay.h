#pragma once

class EnginePlatform;

// Runs every key up from the lowest and back down, each for the note length taken at the
// start, with a short message-pumping pause after each. Stop leaves the upward run, but
// the downward run checks only after its first note, so the top key sounds once more. A
// start nested beyond MaxNestedSequences does nothing.
void FlowPlay(EnginePlatform& platform);
