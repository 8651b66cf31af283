#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "midi/MidiBackEnd.h"
#include "midi/SpscRing.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t Microseconds(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// JACK says on standard error that it found no server, in several lines; what matters to the
// user is said once by whoever opened the client.
void IgnoreJack(const char*) { }

class JackMidi final : public MidiBackEnd {
public:
    explicit JackMidi(MidiReceiver& receiver)
        : receiver_(receiver)
    {
    }

    ~JackMidi() override
    {
        if (watcher_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            wake_.notify_all();
            watcher_.join();
        }
        // Stops the process callback before the receiver it calls goes.
        if (client_)
            jack_client_close(client_);
    }

    bool Open()
    {
        jack_set_error_function(IgnoreJack);
        jack_set_info_function(IgnoreJack);
        jack_status_t status;
        client_ = jack_client_open(MidiClientName, JackNoStartServer, &status);
        if (!client_)
            return false;
        input_ = jack_port_register(client_, MidiInputName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        output_ = jack_port_register(client_, MidiOutputName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!input_ || !output_ || jack_set_process_callback(client_, Process, this) != 0
            || jack_set_port_registration_callback(client_, PortRegistered, this) != 0 || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
            return false;
        }
        watcher_ = std::thread([this] { Watch(); });
        return true;
    }

    void Send(const MidiEvent& event) override
    {
        // A ring this size holds minutes of notes; a full one means the server stopped taking them.
        outbox_.Push(event);
    }

    void Flush(Clock::time_point deadline) override
    {
        // What is scheduled for later goes in the next cycle too: the client is about to go.
        flushing_ = true;
        while (!outbox_.Empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    // JACK's real-time thread.
    static int Process(jack_nframes_t frames, void* self)
    {
        auto& jack = *static_cast<JackMidi*>(self);
        void* buffer = jack_port_get_buffer(jack.input_, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0)
                jack.receiver_.Receive(event.buffer, event.size);
        }
        jack.WriteDue(frames);
        return 0;
    }

    // Every event due in this cycle, at its own frame: the steady clock's time read on JACK's
    // clock (each may be another clock), then as the frame the server plays then.
    void WriteDue(jack_nframes_t frames)
    {
        void* buffer = jack_port_get_buffer(output_, frames);
        jack_midi_clear_buffer(buffer);
        const jack_nframes_t cycleStart = jack_last_frame_time(client_);
        const int64_t jackLead = static_cast<int64_t>(jack_get_time()) - Microseconds(Clock::now());
        jack_nframes_t earliest = 0;
        while (const MidiEvent* event = outbox_.Front()) {
            const int64_t due = std::max<int64_t>(Microseconds(event->at) + jackLead, 0);
            // Frames count round at 2^32: the difference, read signed, is the offset.
            const auto offset = static_cast<int32_t>(jack_time_to_frames(client_, static_cast<jack_time_t>(due)) - cycleStart);
            if (offset >= static_cast<int32_t>(frames) && !flushing_.load(std::memory_order_relaxed))
                break;
            // Late ones, and one sent out of order, go as early as the cycle's order allows.
            const jack_nframes_t at
                = std::max(earliest, static_cast<jack_nframes_t>(std::clamp<int32_t>(offset, 0, frames - 1)));
            if (jack_midi_event_write(buffer, at, event->bytes, event->size) != 0)
                break;
            earliest = at;
            outbox_.Pop();
        }
    }

    // JACK's notification thread, where the client may not call the server: the watcher does.
    static void PortRegistered(jack_port_id_t, int, void* self)
    {
        auto& jack = *static_cast<JackMidi*>(self);
        {
            std::lock_guard lock(jack.mutex_);
            jack.changed_ = true;
        }
        jack.wake_.notify_all();
    }

    void Watch()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || changed_; });
            if (stopping_)
                return;
            changed_ = false;
            lock.unlock();
            ConnectSources();
            lock.lock();
        }
    }

    void ConnectSources()
    {
        const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        const std::string input = jack_port_name(input_);
        std::set<std::string> present;
        for (const char** name = ports; name && *name; ++name) {
            jack_port_t* port = jack_port_by_name(client_, *name);
            if (!port || jack_port_is_mine(client_, port) || IsMidiThrough(*name))
                continue;
            present.insert(*name);
            if (connected_.count(*name))
                continue;
            const int err = jack_connect(client_, *name, input.c_str());
            if (err == 0 || err == EEXIST)
                connected_.insert(*name);
        }
        if (ports)
            jack_free(ports);
        // One a user disconnects stays so; one that went and comes back is connected again.
        std::erase_if(connected_, [&](const std::string& name) { return !present.count(name); });
    }

    MidiReceiver& receiver_;
    jack_client_t* client_ = nullptr;
    jack_port_t* input_ = nullptr;
    jack_port_t* output_ = nullptr;
    SpscRing<MidiEvent, 1024> outbox_;
    std::atomic<bool> flushing_ { false };
    std::set<std::string> connected_;

    std::mutex mutex_;
    std::condition_variable wake_;
    // The sources there at start are connected as the watcher starts.
    bool changed_ = true;
    bool stopping_ = false;
    std::thread watcher_;
};

} // namespace

std::unique_ptr<MidiBackEnd> OpenJackMidi(MidiReceiver& receiver)
{
    auto jack = std::make_unique<JackMidi>(receiver);
    if (!jack->Open())
        return nullptr;
    return jack;
}
