#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One short message for the output port, due at `at` on the steady clock (at once when that
// has passed).
struct MidiEvent {
    std::chrono::steady_clock::time_point at;
    uint8_t bytes[3];
    uint8_t size;
};

// What a back end hands each MIDI message it receives, on its own thread: for JACK the
// real-time one, so Receive must neither allocate nor lock.
class MidiReceiver {
public:
    virtual void Receive(const unsigned char* bytes, size_t size) = 0;

protected:
    ~MidiReceiver() = default;
};

// The program's client on one MIDI system, with an input port that connects itself to every
// source there (keyboards and other programs' outputs, not itself or the kernel's "Midi
// Through") as the system announces them, and an output port that connects itself to nothing.
// Destroying it lets go of the system; on a JACK server that stopped answering that blocks for
// good.
class MidiBackEnd {
public:
    virtual ~MidiBackEnd() = default;

    // Events go out in the order sent, each at its time as exactly as the system allows: the
    // sequencer's queue takes a timestamp, JACK a frame within the cycle. From one thread at a
    // time; never from the receiving one.
    virtual void Send(const MidiEvent& event) = 0;
    // Returns once what was sent has gone out, or at `deadline`.
    virtual void Flush(std::chrono::steady_clock::time_point deadline) = 0;
};

inline constexpr const char* MidiClientName = "Sonbrel";
inline constexpr const char* MidiInputName = "input";
inline constexpr const char* MidiOutputName = "output";

inline bool IsMidiThrough(const std::string& name)
{
    return name.find("Midi Through") != std::string::npos || name.find("Midi-Through") != std::string::npos;
}

// nullptr where there is no sequencer (no /dev/snd/seq, as in a container), or no JACK server.
std::unique_ptr<MidiBackEnd> OpenAlsaSequencer(MidiReceiver& receiver);
std::unique_ptr<MidiBackEnd> OpenJackMidi(MidiReceiver& receiver);
