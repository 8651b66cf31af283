#pragma once

#include <cstddef>
#include <memory>
#include <string>

// What a back end hands each MIDI message it receives, on its own thread: for JACK the
// real-time one, so Receive must neither allocate nor lock.
class MidiReceiver {
public:
    virtual void Receive(const unsigned char* bytes, size_t size) = 0;

protected:
    ~MidiReceiver() = default;
};

// The program's client on one MIDI system, with its port, connecting itself to every source
// there (keyboards and other programs' outputs, not itself or the kernel's "Midi Through") as
// the system announces them. Destroying it lets go of the system; on a JACK server that
// stopped answering that blocks for good.
class MidiBackEnd {
public:
    virtual ~MidiBackEnd() = default;
};

inline constexpr const char* MidiClientName = "Sonbrel";
inline constexpr const char* MidiInputName = "input";

inline bool IsMidiThrough(const std::string& name)
{
    return name.find("Midi Through") != std::string::npos || name.find("Midi-Through") != std::string::npos;
}

// nullptr where there is no sequencer (no /dev/snd/seq, as in a container), or no JACK server.
std::unique_ptr<MidiBackEnd> OpenAlsaSequencer(MidiReceiver& receiver);
std::unique_ptr<MidiBackEnd> OpenJackMidi(MidiReceiver& receiver);
