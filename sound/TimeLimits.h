#pragma once

#include <chrono>

// How long the program waits for what it does not control (a sound server, a disk, a MIDI
// system) before it carries on without it. Each limit is defined here alone; the tests that
// hold the program to one read it from here.

// How long past its length a tone may take to be heard (a sound server's own delay) before
// its caller stops waiting for it and the device counts as not answering.
inline constexpr std::chrono::milliseconds ToneOverrunLimit { 500 };

// How long a running stream's device may hold samples and take none of them before it
// counts as stopped.
inline constexpr std::chrono::milliseconds StandstillLimit { 500 };

// How long a running stream's device may take nothing, holding only silence, before a tone
// starts a fresh stream rather than join one its server may be waiting to see refilled.
inline constexpr std::chrono::milliseconds RefillWaitLimit { 100 };

// How long the device thread waits for a device to resume after a system suspend.
inline constexpr std::chrono::milliseconds SuspendResumeLimit { 500 };

// How long one call to the system bus may take while a thread asks RealtimeKit for real-time
// scheduling (RaiseThisThreadToRealTime): a bus that does not answer costs a starting sound
// device little.
inline constexpr std::chrono::milliseconds RealTimeBusLimit { 100 };

// How long the window waits for a recording's writer as it stops the recording ("Stop
// recording", a new recording, a failed one) before it goes on, the writer finishing alone.
inline constexpr std::chrono::milliseconds RecordingStopLimit { 1000 };

// How long ending the program waits, from the end of its message loop, for the sound
// device, the recordings' files and the MIDI system together; one still busy then is left
// behind. With the window's closing before it, the program ends within a second of Yes in
// the Confirm box. Also how long an AlsaTone destroyed without Stop waits for its thread.
inline constexpr std::chrono::milliseconds ExitLimit { 900 };
