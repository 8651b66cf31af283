#pragma once

#include <chrono>

class AlsaTone;
class ToneRecording;

// Ends the sound device's thread (when there is a device) and every recording's writer by
// `deadline`, and returns. Should one still be held up then, in a sound server or on a disk
// that stopped answering, it says which in one line on standard error and ends the process
// at once with `exitCode`, without running destructors: they would tear down the libraries
// and the memory that thread is still using.
void ShutdownSound(
    AlsaTone* tone, ToneRecording& recording, std::chrono::steady_clock::time_point deadline, int exitCode);
