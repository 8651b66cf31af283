#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "midi/MidiBackEnd.h"
#include "midi/NoteQueue.h"

// The notes that play keys: key 1 is `lowestNote`, the last key `lowestNote + keyCount - 1`.
struct KeyRange {
    int lowestNote;
    int keyCount;
};

// The key 1..keyCount that a MIDI message presses: a note-on of any channel with a velocity
// above 0, for a note of the range. 0 for everything else: other notes, note-offs,
// velocity-0 note-ons, other channel and system messages, and bytes without a status byte
// of their own (running status).
int KeyOfNoteOn(const unsigned char* bytes, size_t size, KeyRange keys);

// A MIDI client named "Sonbrel" with an input port "input", on the ALSA sequencer or, where
// there is none, on a JACK server. Each note-on that plays a key goes into Notes(), for the
// thread that plays keys to take.
class MidiClient final : public MidiReceiver {
public:
    explicit MidiClient(KeyRange keys);
    ~MidiClient();
    MidiClient(const MidiClient&) = delete;
    MidiClient& operator=(const MidiClient&) = delete;

    // False, with the reason, when neither a sequencer nor a JACK server is there.
    bool Open(std::string& reason);

    void Receive(const unsigned char* bytes, size_t size) override;
    NoteQueue& Notes() { return notes_; }

    // Lets go of the port and the system, on a thread of its own: a JACK server that stopped
    // answering holds up the client's goodbye for good.
    void StartClosing();
    // Whether that was done by `deadline`. When not, the object must be left as it is and the
    // process ended without destroying it.
    bool Closed(std::chrono::steady_clock::time_point deadline);

private:
    KeyRange keys_;
    // Before the back end, whose threads push into it, so it outlives them.
    NoteQueue notes_;
    std::unique_ptr<MidiBackEnd> backEnd_;
    std::thread closer_;
    std::future<void> closing_;
};
