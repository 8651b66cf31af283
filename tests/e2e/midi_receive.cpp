// A synthesizer on a JACK server for the end-to-end tests: client "e2e-receiver" with a MIDI
// input "midi_in" and an audio input "audio_in", both stamped with the server's frame time.
// Prints "ready" once its ports are there, then each MIDI event as "midi FRAME HEX..." and,
// once, "audio FRAME": the frame of the first sample of the raw 32-bit float file named on
// the command line, which grows with every sample since. A cycle whose frames do not follow
// the last one's is printed as "gap FRAME after END", END being where the last one ended;
// one that began more than a millisecond later on the server's clock than its frames say, as
// "late FRAME by US": the server lost that time without skipping a frame, so its frames
// stand that much further from the system clock from there on.
// Ends at the end of its input.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "midi/SpscRing.h"

namespace {

struct Event {
    jack_nframes_t frame;
    uint8_t bytes[3];
    uint8_t size;
};

jack_client_t* client;
jack_port_t* midiIn;
jack_port_t* audioIn;
SpscRing<Event, 4096> events;
// Two minutes of sound, taken as it comes; the writer follows behind.
std::vector<float> audio(48000 * 120);
std::atomic<size_t> audioCount { 0 };
std::atomic<bool> audioStarted { false };
jack_nframes_t audioStart;
jack_nframes_t nextFrame;
// Where a cycle began, and where the last one ended.
SpscRing<std::pair<jack_nframes_t, jack_nframes_t>, 256> gaps;
// Where a late cycle began, and how many microseconds late.
SpscRing<std::pair<jack_nframes_t, int64_t>, 256> lates;
constexpr int64_t LateUs = 1000;
bool haveCycle = false;
jack_nframes_t lastCycleFrame;
jack_time_t lastCycleUsecs;

// The server's clock at this cycle's start against the last cycle's plus its frames.
void CheckCycleTime()
{
    jack_nframes_t frame;
    jack_time_t usecs, nextUsecs;
    float periodUsecs;
    if (jack_get_cycle_times(client, &frame, &usecs, &nextUsecs, &periodUsecs) != 0)
        return;
    if (haveCycle) {
        const double frames = static_cast<jack_nframes_t>(frame - lastCycleFrame);
        const double due = static_cast<double>(lastCycleUsecs) + frames * 1e6 / jack_get_sample_rate(client);
        const auto late = static_cast<int64_t>(static_cast<double>(usecs) - due);
        if (late > LateUs)
            lates.Push({ frame, late });
    }
    haveCycle = true;
    lastCycleFrame = frame;
    lastCycleUsecs = usecs;
}

int Process(jack_nframes_t frames, void*)
{
    const jack_nframes_t start = jack_last_frame_time(client);
    void* midi = jack_port_get_buffer(midiIn, frames);
    const uint32_t count = jack_midi_get_event_count(midi);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, midi, i) != 0 || e.size == 0 || e.size > 3)
            continue;
        Event out { start + e.time, {}, static_cast<uint8_t>(e.size) };
        std::memcpy(out.bytes, e.buffer, e.size);
        events.Push(out);
    }
    const auto* in = static_cast<const float*>(jack_port_get_buffer(audioIn, frames));
    if (!audioStarted.load(std::memory_order_relaxed)) {
        audioStart = nextFrame = start;
        audioStarted.store(true, std::memory_order_release);
    }
    if (start != nextFrame)
        gaps.Push({ start, nextFrame });
    CheckCycleTime();
    nextFrame = start + frames;
    // Placed by frame, so a cycle the server skipped leaves silence where it was.
    const size_t at = start - audioStart;
    if (at + frames <= audio.size()) {
        std::memcpy(audio.data() + at, in, frames * sizeof(float));
        audioCount.store(at + frames, std::memory_order_release);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: midi_receive AUDIO.f32\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "wb");
    jack_status_t status;
    client = jack_client_open("e2e-receiver", JackNoStartServer, &status);
    if (!file || !client) {
        std::fprintf(stderr, "midi_receive: no %s\n", file ? "JACK server" : "audio file");
        return 1;
    }
    midiIn = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    audioIn = jack_port_register(client, "audio_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (!midiIn || !audioIn || jack_set_process_callback(client, Process, nullptr) != 0 || jack_activate(client) != 0) {
        std::fprintf(stderr, "midi_receive: cannot set up its ports\n");
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::atomic<bool> done { false };
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) { }
        done = true;
    });
    size_t written = 0;
    bool announced = false;
    for (bool last = false; !last;) {
        last = done;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (const Event* e = events.Front()) {
            std::printf("midi %u", e->frame);
            for (uint8_t i = 0; i < e->size; ++i)
                std::printf(" %02x", e->bytes[i]);
            std::printf("\n");
            events.Pop();
        }
        while (const auto* late = lates.Front()) {
            std::printf("late %u by %lld\n", late->first, static_cast<long long>(late->second));
            lates.Pop();
        }
        while (const auto* gap = gaps.Front()) {
            std::printf("gap %u after %u\n", gap->first, gap->second);
            gaps.Pop();
        }
        if (!announced && audioStarted.load(std::memory_order_acquire)) {
            std::printf("audio %u\n", audioStart);
            announced = true;
        }
        const size_t count = audioCount.load(std::memory_order_acquire);
        if (count > written) {
            std::fwrite(audio.data() + written, sizeof(float), count - written, file);
            std::fflush(file);
            written = count;
        }
        std::fflush(stdout);
    }
    input.join();
    jack_client_close(client);
    std::fclose(file);
    return 0;
}
