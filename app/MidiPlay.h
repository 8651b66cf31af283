#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <string>
#include <vector>

#include "midi/MidiClient.h"

// Plays the piano keys from MIDI keyboards: each note-on of notes 60..95 as a left mouse press
// on its key (focus, Frequency field, the tone for the note length), on the window's thread,
// so during Auto Play or Flow Play a note plays between two of theirs, as a click does. And
// sends every key's tone out, as the same note, while it is heard, except those it played.
// Held by main; it must not outlive the application.
class MidiPlay {
public:
    // MIDI's middle C, key 1.
    static constexpr int LowestNote = 60;

    MidiPlay();
    ~MidiPlay();

    // False, with the reason, when no MIDI system is there; the keys play as before.
    bool Open(std::string& reason);
    // On a back end of the caller's (a test's).
    void OpenWith(std::unique_ptr<MidiBackEnd> backEnd);
    // See MidiClient: when Closed says false, this object is left to the process's end.
    void StartClosing();
    bool Closed(std::chrono::steady_clock::time_point deadline) { return client_.Closed(deadline); }

    // Where a MIDI back end hands each message, on its own thread.
    void Receive(const std::vector<unsigned char>& message) { client_.Receive(message.data(), message.size()); }

private:
    void PlayWaiting();
    void SendKeysOut();

    MidiClient client_;
    // Wakes the window's thread for the keys the client queued; goes before the queue does.
    QSocketNotifier wake_;
};
