// Key press to sound: from the mouse press on a real key widget (offscreen) to the tone's
// first sample reaching ALSA. ALSA's file plugin writes whatever the program hands it into a
// FIFO that this program reads; the first sample that is not silence marks the tone's start,
// so neither the silence a running stream is fed between tones nor the lead of silence before
// a tone counts as sound. The program opens the device at start-up, as the real one does, so
// the first press counts too. (tests/e2e/cases_latency.py and latency_bench.py measure it
// through a sound server, beside the bare player.)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BusyLoops.h"
#include "QuickMode.h"
#include "app/AppPlatform.h"
#include "app/Unit1.h"
#include "controls/ColorButton.h"
#include "platform/Application.h"
#include "platform/Beep.h"
#include "sound/AlsaTone.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> toneSampleNs { 0 };
std::atomic<int64_t> beepNs { 0 };
std::atomic<bool> armed { false };

int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Mono 16-bit samples, as the program asks of the device.
void ReadFifo(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    unsigned char buf[65536];
    size_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        const int64_t at = Now();
        // The first byte of a sample may have come in the last read: start at a whole one.
        for (size_t i = total % 2; i + 1 < static_cast<size_t>(n); i += 2)
            if ((buf[i] || buf[i + 1]) && armed.exchange(false)) {
                toneSampleNs = at;
                break;
            }
        total += static_cast<size_t>(n);
    }
    close(fd);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    char dirTemplate[] = "/tmp/sonbrel-keypress-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string fifo = dir + "/samples";
    mkfifo(fifo.c_str(), 0600);
    // Read after the machine's configuration, which may make a sound server the default.
    mkdir((dir + "/alsa").c_str(), 0700);
    std::ofstream(dir + "/alsa/asoundrc")
        << "pcm.!default { type file; slave.pcm \"null\"; format \"raw\"; file \"" << fifo << "\" }\n";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    std::thread reader(ReadFifo, fifo);
    AlsaTone sound("default");
    PrepareSound(&sound);
    TApplication app(argc, argv);
    Application->Initialize();
    Application->CreateForm(Main);
    Main->Show();
    QApplication::processEvents();

    // Where the window hands the tone to the tone layer, to tell the two shares apart.
    Platform().toneSink = [](uint32_t frequencyHz, uint32_t durationMs) {
        beepNs = Now();
        Beep(frequencyHz, durationMs);
    };
    TColorButton* key = KeyButtons[10];
    const QPointF at(key->width() / 2.0, key->height() - 10.0);
    const int presses = BenchSize(21, 2);
    // Each press's latency and its tone layer's share, in ms.
    const auto measure = [&](std::vector<double>& latencies, std::vector<double>& toneLayer) {
        for (int i = 0; i < presses; ++i) {
            toneSampleNs = 0;
            armed = true;
            const int64_t t0 = Now();
            QMouseEvent press(
                QEvent::MouseButtonPress, at, key->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(key, &press); // returns when the tone has ended
            QMouseEvent release(
                QEvent::MouseButtonRelease, at, key->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(key, &release);
            latencies.push_back(toneSampleNs ? (toneSampleNs - t0) / 1e6 : -1);
            toneLayer.push_back(toneSampleNs ? (toneSampleNs - beepNs) / 1e6 : -1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    };
    std::vector<double> latencies, toneLayer, busyLatencies, busyToneLayer;
    measure(latencies, toneLayer);
    {
        const std::vector<pid_t> loops = StartBusyLoops();
        measure(busyLatencies, busyToneLayer);
        StopBusyLoops(loops);
    }

    AlsaTone probe("default");
    probe.Play(440, 20);
    const AlsaTone::Setup s = probe.DeviceSetup();
    std::printf("Target: key press to the tone's first sample under 5 ms (median, the first press included)\n");
    std::printf("key press to the tone's first sample handed to ALSA (silence before it not counted): first press "
                "%.2f ms; median %.2f ms, max %.2f ms (%zu presses)\n",
        latencies.front(), Median(latencies), *std::max_element(latencies.begin(), latencies.end()), latencies.size());
    std::printf("of which from Beep to the tone's first sample: first press %.2f ms; median %.2f ms, max %.2f ms\n",
        toneLayer.front(), Median(toneLayer), *std::max_element(toneLayer.begin(), toneLayer.end()));
    std::printf("the same under a busy loop per core: median %.2f ms, max %.2f ms (%zu presses); of which from Beep: "
                "median %.2f ms\n",
        Median(busyLatencies), *std::max_element(busyLatencies.begin(), busyLatencies.end()), busyLatencies.size(),
        Median(busyToneLayer));
    if (s.rate)
        std::printf("device setup: %u Hz, period %lu frames (%.1f ms), buffer %lu frames (%.1f ms)\n", s.rate,
            s.periodFrames, 1000.0 * s.periodFrames / s.rate, s.bufferFrames, 1000.0 * s.bufferFrames / s.rate);

    delete Main;
    // The program's own device stays open until exit, so the reader never sees the end.
    reader.detach();
    unlink(fifo.c_str());
    unlink((dir + "/alsa/asoundrc").c_str());
    rmdir((dir + "/alsa").c_str());
    rmdir(dir.c_str());
    return 0;
}
