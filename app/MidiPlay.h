#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "platform/MidiInput.h"

// Plays the piano keys from MIDI keyboards: each note-on of notes 60..95 as a left mouse press
// on its key (focus, Frequency field, the tone for the note length), on the window's thread,
// so during Auto Play or Flow Play a note plays between two of theirs, as a click does.
// Held by main; it must not outlive the application.
class MidiPlay {
public:
    MidiPlay();

    // False, with the reason, when no MIDI system is there; the keys play as before.
    bool Open(std::string& reason) { return input_.Open(reason); }
    // See MidiInput: when Closed says false, this object is left to the process's end.
    void StartClosing() { input_.StartClosing(); }
    bool Closed(std::chrono::steady_clock::time_point deadline) { return input_.Closed(deadline); }

    // Where the MIDI library hands each message, on its own thread.
    void Receive(const std::vector<unsigned char>& message) const { input_.Receive(message); }

private:
    // Lives on the window's thread; notes are posted to it. Declared first, so the input,
    // whose thread posts them, has stopped before it goes.
    QObject receiver_;
    MidiInput input_;
};
