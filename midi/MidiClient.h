#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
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

// A MIDI client named "Sonbrel" with an input port "input" and an output port "output", on the
// ALSA sequencer or, where there is none, on a JACK server. Each note-on that plays a key goes
// into Notes(), for the thread that plays keys to take; SendNote sends a note out.
class MidiClient final : public MidiReceiver {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int Velocity = 100;

    explicit MidiClient(KeyRange keys);
    ~MidiClient();
    MidiClient(const MidiClient&) = delete;
    MidiClient& operator=(const MidiClient&) = delete;

    // False, with the reason, when neither a sequencer nor a JACK server is there.
    bool Open(std::string& reason);
    // On a back end of the caller's (a test's).
    void OpenWith(std::unique_ptr<MidiBackEnd> backEnd) { backEnd_ = std::move(backEnd); }

    void Receive(const unsigned char* bytes, size_t size) override;
    NoteQueue& Notes() { return notes_; }

    // A note-on of `note` on channel 1 at `on` and its note-off at `off`. Any thread.
    void SendNote(int note, Clock::time_point on, Clock::time_point off);

    // Lets go of the ports and the system, on a thread of its own: a JACK server that stopped
    // answering holds up the client's goodbye for good. First every note still sounding gets
    // its note-off at once, and "all notes off" follows, so no synthesizer is left with a
    // note when the program ends with a note-off still scheduled.
    void StartClosing();
    // Whether that was done by `deadline`. When not, the object must be left as it is and the
    // process ended without destroying it.
    bool Closed(Clock::time_point deadline);

private:
    void EndNotes(Clock::time_point deadline);

    KeyRange keys_;
    // Before the back end, whose threads push into it, so it outlives them.
    NoteQueue notes_;
    std::unique_ptr<MidiBackEnd> backEnd_;
    std::mutex sending_;
    // When each note's last note-off is due; a note sounds until then.
    std::array<Clock::time_point, 128> offAt_ {};
    bool closing_ = false;
    std::thread closer_;
    std::future<void> closed_;
};
