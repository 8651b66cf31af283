#include "midi/MidiClient.h"

int KeyOfNoteOn(const unsigned char* bytes, size_t size, KeyRange keys)
{
    if (size != 3 || (bytes[0] & 0xF0) != 0x90)
        return 0;
    const int note = bytes[1];
    const int velocity = bytes[2];
    if (note < keys.lowestNote || note >= keys.lowestNote + keys.keyCount || velocity == 0 || velocity > 127)
        return 0;
    return note - keys.lowestNote + 1;
}

MidiClient::MidiClient(KeyRange keys)
    : keys_(keys)
{
}

MidiClient::~MidiClient()
{
    if (closer_.joinable())
        closer_.join();
}

bool MidiClient::Open(std::string& reason)
{
    backEnd_ = OpenAlsaSequencer(*this);
    if (!backEnd_)
        backEnd_ = OpenJackMidi(*this);
    if (!backEnd_)
        reason = "no MIDI sequencer here and no JACK server running";
    return backEnd_ != nullptr;
}

void MidiClient::Receive(const unsigned char* bytes, size_t size)
{
    if (const int key = KeyOfNoteOn(bytes, size, keys_))
        notes_.Push(key);
}

void MidiClient::StartClosing()
{
    if (closer_.joinable())
        return;
    // Shared, so a closer left behind never writes into a promise that is gone.
    auto done = std::make_shared<std::promise<void>>();
    closing_ = done->get_future();
    closer_ = std::thread([this, done] {
        backEnd_.reset();
        done->set_value();
    });
}

bool MidiClient::Closed(std::chrono::steady_clock::time_point deadline)
{
    StartClosing();
    if (closing_.wait_until(deadline) != std::future_status::ready)
        return false;
    closer_.join();
    return true;
}
