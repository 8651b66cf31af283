/*
 * Carries MIDI between the program and other clients of the ALSA sequencer. Open must succeed
 * before the object is used: it makes the ports, ties a real-time queue to the steady clock,
 * connects the sources and starts a reader thread. Outgoing events pass through Send to the output
 * port's subscribers, at once or by way of the queue; incoming note-ons are rebuilt as three bytes
 * and handed to the receiver on the reader thread. Port announcements, or a timeout where there
 * are none, make that thread look for sources again.
 */
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "midi/MidiBackEnd.h"

namespace {

using Clock = std::chrono::steady_clock;

// Where the sequencer does not announce its ports (it always does, but a subscription can be
// refused), the sources are looked for this often instead.
constexpr int LookEveryMs = 1500;

// The receiver is held by reference and called from the reader thread, so it must outlive this
// object.
class AlsaSequencer final : public MidiBackEnd {
public:
    explicit AlsaSequencer(MidiReceiver& receiver)
        : receiver_(receiver)
    {
    }

    ~AlsaSequencer() override
    {
        // The reader uses both seq_ and stop_, so it is woken through the eventfd and joined
        // before either is closed. After a failed Open there is no thread, and just the handles
        // that were opened are released.
        if (reader_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
            reader_.join();
        }
        if (stop_ >= 0)
            close(stop_);
        if (seq_)
            snd_seq_close(seq_);
    }

    bool Open()
    {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq_, MidiClientName);
        input_ = snd_seq_create_simple_port(seq_, MidiInputName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // Port 1, as users connect it by number (aconnect Sonbrel:1 SYNTH).
        output_ = snd_seq_create_simple_port(seq_, MidiOutputName, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // A port of its own for the announcements, which no other client may connect to.
        const int announcements = snd_seq_create_simple_port(
            seq_, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
        queue_ = snd_seq_alloc_named_queue(seq_, MidiClientName);
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (input_ < 0 || output_ < 0 || announcements < 0 || queue_ < 0 || stop_ < 0)
            return false;
        // The queue's time 0 is when it started; read back, it says how far it is at a known
        // moment of the steady clock.
        snd_seq_start_queue(seq_, queue_, nullptr);
        // The start request sits in the output buffer until drained; without this the status below
        // could be read from a queue not yet running.
        snd_seq_drain_output(seq_);
        snd_seq_queue_status_t* status;
        snd_seq_queue_status_alloca(&status);
        const auto before = Clock::now();
        if (snd_seq_get_queue_status(seq_, queue_, status) < 0)
            return false;
        const auto after = Clock::now();
        const snd_seq_real_time_t* elapsed = snd_seq_queue_status_get_real_time(status);
        // The status is taken to be read midway between the two clock readings. With before at
        // 10.000 s, after at 10.002 s and 0.001 s elapsed, the queue started at 10.000 s.
        queueStart_ = before + (after - before) / 2 - std::chrono::seconds(elapsed->tv_sec)
            - std::chrono::nanoseconds(elapsed->tv_nsec);
        // Subscribed before the first scan, so a port that appears during the scan is still
        // announced and found by the reader.
        announced_ = snd_seq_connect_from(seq_, announcements, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) == 0;
        ConnectSources();
        // Started last, when the fields it reads are set. From here on connected_ belongs to the
        // reader thread alone and needs no lock.
        reader_ = std::thread([this] { Read(); });
        return true;
    }

    void Send(const MidiEvent& event) override
    {
        snd_seq_event_t out;
        snd_seq_ev_clear(&out);
        // The status byte holds the kind in its high half and the channel in its low half: 0x93 is
        // a note-on for channel 3. Kinds other than the three below are dropped.
        const uint8_t channel = event.bytes[0] & 0x0F;
        switch (event.bytes[0] & 0xF0) {
        case 0x90:
            snd_seq_ev_set_noteon(&out, channel, event.bytes[1], event.bytes[2]);
            break;
        case 0x80:
            snd_seq_ev_set_noteoff(&out, channel, event.bytes[1], event.bytes[2]);
            break;
        case 0xB0:
            snd_seq_ev_set_controller(&out, channel, event.bytes[1], event.bytes[2]);
            break;
        default:
            return;
        }
        snd_seq_ev_set_source(&out, output_);
        snd_seq_ev_set_subs(&out);
        // A future event is given its distance from the queue's start as an absolute queue time:
        // 2.5 s after queueStart_ becomes 2 s and 500,000,000 ns. One already due bypasses the
        // queue.
        if (event.at > Clock::now()) {
            const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(event.at - queueStart_).count();
            snd_seq_real_time_t when { static_cast<unsigned>(since / 1'000'000'000),
                static_cast<unsigned>(since % 1'000'000'000) };
            snd_seq_ev_schedule_real(&out, queue_, 0, &when);
        } else {
            snd_seq_ev_set_direct(&out);
        }
        snd_seq_event_output(seq_, &out);
        snd_seq_drain_output(seq_);
    }

    // Events go to the kernel as they are sent; scheduled ones are its to deliver.
    void Flush(Clock::time_point) override { snd_seq_drain_output(seq_); }

private:
    void Read()
    {
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        // One slot more than the sequencer needs, for the eventfd that ends the loop.
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds.back() = pollfd { stop_, POLLIN, 0 };
        for (;;) {
            const int ready = poll(fds.data(), fds.size(), announced_ ? -1 : LookEveryMs);
            if (ready < 0 && errno != EINTR)
                return;
            if (fds.back().revents)
                return;
            // A poll that timed out, possible only without announcements, counts as a change and
            // so leads to a scan.
            bool changed = ready == 0;
            // Empties the input before polling again; the handle is non-blocking, so the call
            // fails when nothing is left and the loop ends.
            for (;;) {
                snd_seq_event_t* event;
                const int err = snd_seq_event_input(seq_, &event);
                if (err == -ENOSPC) // the sequencer dropped events it could not hold; read on
                    continue;
                if (err < 0)
                    break;
                if (event->type == SND_SEQ_EVENT_NOTEON && event->dest.port == input_) {
                    const unsigned char bytes[] = { static_cast<unsigned char>(0x90 | (event->data.note.channel & 0x0F)),
                        event->data.note.note, event->data.note.velocity };
                    receiver_.Receive(bytes, sizeof bytes);
                } else if (event->type == SND_SEQ_EVENT_PORT_START || event->type == SND_SEQ_EVENT_PORT_EXIT
                    || event->type == SND_SEQ_EVENT_PORT_CHANGE) {
                    changed = true;
                }
            }
            // Scanned once after the input is drained, however many announcements came together.
            if (changed)
                ConnectSources();
        }
    }

    void ConnectSources()
    {
        std::set<std::string> present;
        snd_seq_client_info_t* client;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_t* port;
        snd_seq_port_info_alloca(&port);
        // Queries return the next higher number, so -1 starts them at the first client, and
        // likewise at each client's first port below.
        snd_seq_client_info_set_client(client, -1);
        const int self = snd_seq_client_id(seq_);
        constexpr unsigned Readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            // Leaving out this client keeps its own output from coming back as input.
            if (id == SND_SEQ_CLIENT_SYSTEM || id == self || IsMidiThrough(snd_seq_client_info_get_name(client)))
                continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                // Both bits are needed: a port that can be read but not subscribed to is passed
                // over.
                if ((caps & Readable) != Readable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
                    continue;
                const int number = snd_seq_port_info_get_port(port);
                const std::string address = std::to_string(id) + ":" + std::to_string(number);
                present.insert(address);
                if (connected_.count(address))
                    continue;
                const int err = snd_seq_connect_from(seq_, input_, id, number);
                // EBUSY means the subscription already exists, so it counts as connected. After
                // another error the address stays out of the set and the next scan tries again.
                if (err == 0 || err == -EBUSY)
                    connected_.insert(address);
            }
        }
        // One a user disconnects stays so; one that went may come back under the same
        // address, and is connected again then.
        std::erase_if(connected_, [&](const std::string& address) { return !present.count(address); });
    }

    MidiReceiver& receiver_;
    snd_seq_t* seq_ = nullptr;
    int input_ = -1;
    int output_ = -1;
    int queue_ = -1;
    Clock::time_point queueStart_;
    bool announced_ = false;
    int stop_ = -1;
    std::thread reader_;
    std::set<std::string> connected_;
};

} // namespace

std::unique_ptr<MidiBackEnd> OpenAlsaSequencer(MidiReceiver& receiver)
{
    auto seq = std::make_unique<AlsaSequencer>(receiver);
    // On failure the destructor releases whatever Open had acquired by then.
    if (!seq->Open())
        return nullptr;
    return seq;
}
