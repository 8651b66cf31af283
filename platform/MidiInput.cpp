/*
 * Opens a virtual input port through RtMidi, on ALSA when its sequencer opens and otherwise on
 * JACK, and turns note-ons into key numbers for the handler. The library's thread runs OnMessage
 * and Receive, watcher_ looks for sources and connects them, and closer_ can take everything down.
 * The mutex guards only stopping_. The handles and port numbers are set before watcher_ starts,
 * connected_ is used on that thread alone, and CloseNow joins it before releasing what it uses.
 */
#include "platform/MidiInput.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sound/AlsaOutput.h"

namespace {

constexpr const char* ClientName = "Sonbrel";
constexpr const char* PortName = "input";
constexpr int LowestNote = 60; // C4, key 1
constexpr int KeyCount = 36;

// The library reports trouble here instead of on standard error; what matters to the user
// is said once by whoever opened the input.
void IgnoreError(RtMidiError::Type, const std::string&, void*) { }

void IgnoreJack(const char*) { }

bool IsMidiThrough(const std::string& name)
{
    return name.find("Midi Through") != std::string::npos || name.find("Midi-Through") != std::string::npos;
}

// A plain function, as RtMidi's callback needs; input is the `this` given to setCallback, so the
// object must outlive in_.
void OnMessage(double /*deltaSeconds*/, std::vector<unsigned char>* message, void* input)
{
    if (message)
        static_cast<const MidiInput*>(input)->Receive(*message);
}

} // namespace

int PianoKeyOfMidi(const unsigned char* bytes, size_t size)
{
    // The mask drops the channel in the low four bits, so 0x90 to 0x9F all pass. For example, the
    // bytes 0x93, 64, 100 give 64 - 60 + 1 = key 5.
    if (size != 3 || (bytes[0] & 0xF0) != 0x90)
        return 0;
    const int note = bytes[1];
    const int velocity = bytes[2];
    if (note < LowestNote || note >= LowestNote + KeyCount || velocity == 0 || velocity > 127)
        return 0;
    return note - LowestNote + 1;
}

MidiInput::MidiInput(KeyHandler onKey)
    : onKey_(std::move(onKey))
{
}

// If closing was started and not yet joined, this waits for it without a time limit; otherwise it
// closes on the calling thread.
MidiInput::~MidiInput()
{
    if (closer_.joinable())
        closer_.join();
    else
        CloseNow();
}

void MidiInput::StartClosing()
{
    if (closer_.joinable())
        return;
    // Shared, so a closer left behind never writes into a promise that is gone.
    auto done = std::make_shared<std::promise<void>>();
    closing_ = done->get_future();
    // The thread works on this object's members, so the object has to stay until the thread ends.
    closer_ = std::thread([this, done] {
        CloseNow();
        done->set_value();
    });
}

bool MidiInput::Closed(std::chrono::steady_clock::time_point deadline)
{
    // Starts the closing if nobody has, so calling StartClosing earlier only gives it a head
    // start.
    StartClosing();
    if (closing_.wait_until(deadline) != std::future_status::ready)
        return false;
    // Joined here, closer_ is no longer joinable, and the destructor runs CloseNow again, which
    // then finds nothing left to release.
    closer_.join();
    return true;
}

void MidiInput::CloseNow()
{
    // Not joinable when Open failed or was never called.
    if (watcher_.joinable()) {
        {
            // Set under the lock, so the change cannot fall between the watcher's test of
            // stopping_ and its going to sleep, where the wake-up would be lost.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // The watcher uses in_ and seq_ without a lock, so it must have ended before either is
        // released.
        watcher_.join();
    }
    // Stops the library's thread before the handler it calls goes.
    in_.reset();
    if (seq_)
        snd_seq_close(seq_);
    seq_ = nullptr;
}

bool MidiInput::Open(std::string& reason)
{
    if (!OpenAlsa() && !OpenJack()) {
        reason = "no MIDI sequencer here and no JACK server running";
        return false;
    }
    // Started last, because the watcher reads the port numbers and picks its back end by seq_
    // without locking.
    watcher_ = std::thread([this] { Watch(); });
    return true;
}

void MidiInput::Receive(const std::vector<unsigned char>& message) const
{
    const int key = PianoKeyOfMidi(message.data(), message.size());
    // Key 0 means the message presses no key; an empty handler is skipped, since calling an empty
    // std::function throws.
    if (key && onKey_)
        onKey_(key);
}

bool MidiInput::OpenAlsa()
{
    // Without a sequencer (no /dev/snd/seq, as in a container) ALSA would say so itself.
    KeepAlsaMessages();
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        seq_ = nullptr;
        return false;
    }
    snd_seq_set_client_name(seq_, ClientName);
    try {
        in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, ClientName);
        in_->setErrorCallback(IgnoreError);
        in_->setCallback(OnMessage, this);
        in_->openVirtualPort(PortName);
    } catch (const RtMidiError&) {
        // With in_ empty the search below is skipped, portClient_ stays -1, and the failure branch
        // closes seq_, leaving the way clear for OpenJack.
        in_.reset();
    }
    // The library's client: the other one of this process by that name, with the port. Where
    // the kernel tells no process, the newest such client.
    snd_seq_client_info_t* client;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_t* port;
    snd_seq_port_info_alloca(&port);
    // The query moves on to the next higher id, so starting at -1 includes client 0; the port
    // search does the same.
    snd_seq_client_info_set_client(client, -1);
    bool mine = false;
    while (in_ && !mine && snd_seq_query_next_client(seq_, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        const int pid = snd_seq_client_info_get_pid(client);
        if (id == snd_seq_client_id(seq_) || std::string(snd_seq_client_info_get_name(client)) != ClientName
            || (pid > 0 && pid != getpid()))
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq_, port) >= 0)
            if (std::string(snd_seq_port_info_get_name(port)) == PortName && id > portClient_) {
                // Without a process id the search goes on and the highest id wins: matches at 129
                // and 131 leave 131. A known process id ends it after this client.
                portClient_ = id;
                portNumber_ = snd_seq_port_info_get_port(port);
                mine = pid > 0;
            }
    }
    if (portClient_ < 0) {
        in_.reset();
        snd_seq_close(seq_);
        seq_ = nullptr;
        return false;
    }
    return true;
}

bool MidiInput::OpenJack()
{
    // JACK says on standard error that it found no server, in several lines.
    jack_set_error_function(IgnoreJack);
    jack_set_info_function(IgnoreJack);
    // Asked first, since the library on its own would print its doubts and go on without a
    // client.
    jack_status_t status;
    // JackNoStartServer keeps the probe from launching a server; a null client sends Open to its
    // failure message.
    jack_client_t* probe = jack_client_open(ClientName, JackNoStartServer, &status);
    if (!probe)
        return false;
    jack_client_close(probe);
    try {
        in_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, ClientName);
        in_->setErrorCallback(IgnoreError);
        in_->setCallback(OnMessage, this);
        in_->openVirtualPort(PortName);
        return true;
    } catch (const RtMidiError&) {
        in_.reset();
        return false;
    }
}

void MidiInput::Watch()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Unlocked during the scan, so CloseNow can set stopping_ at once, though its join still
        // waits for the scan to finish. The first scan runs without waiting for PollInterval.
        lock.unlock();
        if (seq_)
            ConnectAlsaSources();
        else
            ConnectJackSources();
        lock.lock();
        wake_.wait_for(lock, PollInterval, [this] { return stopping_; });
    }
}

void MidiInput::ConnectAlsaSources()
{
    std::set<std::string> present;
    snd_seq_client_info_t* client;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_t* port;
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    constexpr unsigned Readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    while (snd_seq_query_next_client(seq_, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == portClient_ || id == snd_seq_client_id(seq_)
            || IsMidiThrough(snd_seq_client_info_get_name(client)))
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq_, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            // Both bits are required: the port must be readable and also allow others to subscribe
            // to it. Ports marked as not for export are left alone.
            if ((caps & Readable) != Readable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
                continue;
            const int number = snd_seq_port_info_get_port(port);
            const std::string address = std::to_string(id) + ":" + std::to_string(number);
            // Recorded before the connected_ test, or the clean-up at the end would forget
            // connected sources and the next look would subscribe them again.
            present.insert(address);
            if (connected_.count(address))
                continue;
            snd_seq_port_subscribe_t* subscription;
            snd_seq_port_subscribe_alloca(&subscription);
            const snd_seq_addr_t sender { static_cast<unsigned char>(id), static_cast<unsigned char>(number) };
            const snd_seq_addr_t dest { static_cast<unsigned char>(portClient_),
                static_cast<unsigned char>(portNumber_) };
            snd_seq_port_subscribe_set_sender(subscription, &sender);
            snd_seq_port_subscribe_set_dest(subscription, &dest);
            const int err = snd_seq_subscribe_port(seq_, subscription);
            // -EBUSY is taken as already subscribed. After any other error the address stays out
            // of connected_, so the next look tries again.
            if (err == 0 || err == -EBUSY)
                connected_.insert(address);
        }
    }
    // A source that went may come back under the same address, and is connected again then.
    std::erase_if(connected_, [&](const std::string& address) { return !present.count(address); });
}

void MidiInput::ConnectJackSources()
{
    std::set<std::string> present;
    const unsigned count = in_->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = in_->getPortName(i);
        if (name.empty() || IsMidiThrough(name))
            continue;
        // Sources are remembered by name, because an index can shift as ports come and go.
        present.insert(name);
        if (connected_.count(name))
            continue;
        // The library's JACK port takes one more connection on each call.
        in_->openPort(i, PortName);
        connected_.insert(name);
    }
    std::erase_if(connected_, [&](const std::string& name) { return !present.count(name); });
}
