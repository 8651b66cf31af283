/*
 * Turns incoming note-ons into key numbers for the queue, and outgoing notes into timed on/off
 * pairs for whichever back end opened. Receiving runs on the back end's thread and takes no lock,
 * while sending and closing share one mutex, so the back end sees one sender at a time. Closing
 * ends pending notes, flushes, then destroys the back end, all on a separate thread that a caller
 * can wait for with a time limit.
 */
#include "midi/MidiClient.h"

#include <algorithm>

int KeyOfNoteOn(const unsigned char* bytes, size_t size, KeyRange keys)
{
    if (size != 3 || (bytes[0] & 0xF0) != 0x90)
        return 0;
    // With lowestNote 60 and keyCount 25, note 60 gives key 1, 84 gives 25 and 85 gives 0.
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

void MidiClient::SendNote(int note, Clock::time_point on, Clock::time_point off)
{
    std::lock_guard lock(sending_);
    if (!backEnd_ || closing_ || note < 0 || note > 127)
        return;
    const auto n = static_cast<uint8_t>(note);
    backEnd_->Send(MidiEvent { on, { 0x90, n, Velocity }, 3 });
    backEnd_->Send(MidiEvent { off, { 0x80, n, 0 }, 3 });
    // The same note may overlap itself: after an end at 500 ms, one at 300 ms must not shorten the
    // record.
    offAt_[n] = std::max(offAt_[n], off);
}

void MidiClient::EndNotes(Clock::time_point deadline)
{
    std::lock_guard lock(sending_);
    // Set under the lock, so no SendNote can queue a note behind the final note-offs.
    closing_ = true;
    if (!backEnd_)
        return;
    const auto now = Clock::now();
    bool sounding = false;
    for (size_t note = 0; note < offAt_.size(); ++note)
        if (offAt_[note] > now) {
            backEnd_->Send(MidiEvent { now, { 0x80, static_cast<uint8_t>(note), 0 }, 3 });
            sounding = true;
        }
    if (sounding)
        backEnd_->Send(MidiEvent { now, { 0xB0, 123, 0 }, 3 });
    backEnd_->Flush(deadline);
}

void MidiClient::StartClosing()
{
    if (closer_.joinable())
        return;
    // Shared, so a closer left behind never writes into a promise that is gone.
    auto done = std::make_shared<std::promise<void>>();
    closed_ = done->get_future();
    // The notes' ends are flushed within a moment; the rest of the deadline is the goodbye's.
    closer_ = std::thread([this, done] {
        EndNotes(Clock::now() + std::chrono::milliseconds(300));
        backEnd_.reset();
        // Signalled only after the back end is destroyed, so the join in Closed has almost nothing
        // left to wait for.
        done->set_value();
    });
}

bool MidiClient::Closed(Clock::time_point deadline)
{
    StartClosing();
    if (closed_.wait_until(deadline) != std::future_status::ready)
        return false;
    closer_.join();
    return true;
}
