// Start-up time (exec to the main window mapped on the X server) and idle memory of
// sonbrel, beside a bare Qt Widgets window built by this program, run alternately. A third
// window, bare but for one line of text, shows what drawing any text costs on its own (the
// font system's start-up), which no window with captions can avoid.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QuickMode.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gets the resident size by scanning the status file for its VmRSS line: strtol skips the padding
// and stops at the unit, so "VmRSS:   51200 kB" gives 51200. A process that has gone, or has no
// such line, gives -1.
long RssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Sample {
    double startMs;
    long rssKiB;
};

// Starts argv, waits for a top-level window to be mapped, lets it settle, reads its RSS.
bool Run(xcb_connection_t* c, const std::vector<std::string>& args, Sample& out)
{
    // Taken before the fork, so the figure includes fork and exec as well as the program's own
    // start-up.
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit ends the child without flushing its copy of the
        // parent's stdio buffers or running exit handlers.
        _exit(127);
    }
    bool mapped = false;
    const auto deadline = t0 + std::chrono::seconds(20);
    // Polls instead of blocking so the deadline holds even if no event comes; the 200 µs sleep
    // limits how finely the start-up time is resolved.
    while (!mapped && Clock::now() < deadline) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        // The top bit only marks an event sent by another client, so it is masked off before the
        // type is compared.
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY)
            mapped = true;
        free(e);
    }
    out.startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    out.rssKiB = RssKiB(pid);
    // The bare windows run their event loop until killed here; waitpid then reaps the child so
    // that no zombie stays behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Empties the queue, so that a map event left from this run isn't taken for the next program's
    // window.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        free(e);
    return mapped;
}

// Needs at least one value. Seven values give the fourth smallest; an even count gives the upper
// of the middle two.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int BareWindow(int argc, char** argv, bool withText)
{
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.resize(857, 216);
    if (withText)
        (new QLabel(QStringLiteral("Frequency (Hz)"), &w))->move(8, 8);
    w.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before any display set-up because Run starts this same executable again with these
    // arguments.
    if (argc > 1 && (std::string(argv[1]) == "--bare" || std::string(argv[1]) == "--bare-text"))
        return BareWindow(argc, argv, std::string(argv[1]) == "--bare-text");

    const std::string self = "/proc/self/exe";
    char buf[4096];
    const ssize_t n = readlink(self.c_str(), buf, sizeof buf - 1);
    // readlink adds no terminator, so the string is built from the returned length.
    const std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv[0]);
    // For an executable at /b/bench/x this gives /b/bench/../sonbrel.
    const std::string sonbrel = exe.substr(0, exe.rfind('/')) + "/../sonbrel";

    pid_t xvfb = 0;
    if (!getenv("DISPLAY")) {
        xvfb = fork();
        if (xvfb == 0) {
            execlp(
                "Xvfb", "Xvfb", ":93", "-screen", "0", "1280x800x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Set before xcb_connect, which reads it, and inherited by each measured program.
        setenv("DISPLAY", ":93", 1);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::printf("startup_bench: cannot reach an X display (install xvfb)\n");
        return 0;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // On the root window this mask reports the mapping of its direct children, the top-level
    // windows. The flush sends the request before the first program starts.
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    std::vector<double> appStart, bareStart, textStart, appRss, bareRss, textRss;
    const int runs = BenchSize(7, 1);
    for (int i = 0; i < runs; ++i) {
        Sample s {};
        if (Run(c, { sonbrel }, s)) {
            appStart.push_back(s.startMs);
            appRss.push_back(static_cast<double>(s.rssKiB));
        }
        if (Run(c, { exe, "--bare" }, s)) {
            bareStart.push_back(s.startMs);
            bareRss.push_back(static_cast<double>(s.rssKiB));
        }
        if (Run(c, { exe, "--bare-text" }, s)) {
            textStart.push_back(s.startMs);
            textRss.push_back(static_cast<double>(s.rssKiB));
        }
    }
    // Median can't take an empty list, and a run whose window never appeared adds no value.
    if (appStart.empty() || bareStart.empty() || textStart.empty()) {
        std::printf("startup_bench: a window never appeared (sonbrel at %s)\n", sonbrel.c_str());
    } else {
        const double as = Median(appStart), bs = Median(bareStart), ar = Median(appRss), br = Median(bareRss);
        std::printf("Target: start-up and idle RSS within 1.2x of a bare Qt Widgets window\n");
        std::printf(
            "start-up (exec to window mapped), median of %d: sonbrel %.1f ms, bare window %.1f ms, ratio %.2f\n", runs,
            as, bs, as / bs);
        std::printf("idle RSS after 1 s, median of %d: sonbrel %.0f KiB, bare window %.0f KiB, ratio %.2f\n", runs, ar,
            br, ar / br);
        const double ts = Median(textStart), tr = Median(textRss);
        std::printf("bare window with one line of text: start-up %.1f ms (%.2fx bare; sonbrel %.2fx it),"
                    " idle RSS %.0f KiB (%.2fx bare; sonbrel %.2fx it)\n",
            ts, ts / bs, as / ts, tr, tr / br, ar / tr);
    }
    xcb_disconnect(c);
    // Stays 0 when DISPLAY was already set, so a server this program didn't start is left running.
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return 0;
}
