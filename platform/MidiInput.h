#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class RtMidiIn;

// The piano key 1..36 that a MIDI message presses: a note-on of any channel with a velocity
// above 0, for notes 60..95 (C4 to B6). 0 for everything else: other notes, note-offs,
// velocity-0 note-ons, other channel and system messages, and bytes without a status byte
// of their own (running status).
int PianoKeyOfMidi(const unsigned char* bytes, size_t size);

// A MIDI input port named "input" of a client named "Sonbrel", on the ALSA sequencer or,
// where there is none, on a JACK server. It connects itself to every source that is there
// (hardware keyboards and other programs' outputs, not its own port or the kernel's "Midi
// Through") and, looking every PollInterval, to every source that appears later.
class MidiInput {
public:
    // Called on the MIDI library's thread, never the window's.
    using KeyHandler = std::function<void(int key)>;

    static constexpr std::chrono::milliseconds PollInterval { 1500 };

    explicit MidiInput(KeyHandler onKey);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // False, with the reason, when neither a sequencer nor a JACK server is there.
    bool Open(std::string& reason);

    // Where the library hands each message it received.
    void Receive(const std::vector<unsigned char>& message) const;

    // Lets go of the port and the library, on a thread of its own: a JACK server that
    // stopped answering holds up the client's goodbye for good.
    void StartClosing();
    // Whether that was done by `deadline`. When not, the object must be left as it is and the
    // process ended without destroying it.
    bool Closed(std::chrono::steady_clock::time_point deadline);

private:
    bool OpenAlsa();
    bool OpenJack();
    void Watch();
    void ConnectAlsaSources();
    void ConnectJackSources();
    void CloseNow();

    KeyHandler onKey_;
    std::unique_ptr<RtMidiIn> in_;
    // The ALSA back end's own handle for finding sources and connecting them to the port
    // the library made, which it keeps to itself; a client of no ports, so not listed.
    struct _snd_seq* seq_ = nullptr;
    int portClient_ = -1;
    int portNumber_ = -1;
    // Sources already connected, by address or name: one a user disconnects stays so.
    std::set<std::string> connected_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;
    std::thread closer_;
    std::future<void> closing_;
};
