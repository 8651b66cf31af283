/*
 * Stops the device thread and the recording writers against one shared deadline, calling on the
 * device twice: first only to signal it, then, after the writers, to collect its thread.
 */
#include "sound/Shutdown.h"

#include <cstdio>
#include <cstdlib>

#include "sound/AlsaTone.h"
#include "sound/ToneRecording.h"

void ShutdownSound(
    AlsaTone* tone, ToneRecording& recording, std::chrono::steady_clock::time_point deadline, int exitCode)
{
    // Asked first, so the device closes while the writers finish: each gets the whole time.
    if (tone)
        tone->Stop(std::chrono::steady_clock::now());
    const bool written = recording.Finish(deadline);
    const bool closed = !tone || tone->Stop(deadline);
    if (written && closed)
        return;
    const char* what = !closed && !written ? "the sound device and a recording's file were"
        : !closed                          ? "the sound device was"
                                           : "a recording's file was";
    std::fprintf(stderr, "sonbrel: %s still not answering at exit; ending without waiting for them\n", what);
    // _Exit leaves stdio buffers unwritten, so all open output streams are flushed first.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
