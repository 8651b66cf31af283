// The paced wait's cost: CPU time, wake-ups and lateness of PumpWait through the real
// application object, and how soon a message posted during a wait is dispatched. The
// program's wait (sleeping to its end) runs beside two references: the earlier dispatch that
// woke every millisecond to let the loop look at the clock, and a busy loop that never waits.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "QuickMode.h"
#include "app/AppPlatform.h"
#include "engine/PumpWait.h"
#include "platform/Application.h"
#include "platform/WinApi.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double SteadyMs(Clock::time_point t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

// Counts the wait's calls into the dispatch: its wake-ups.
class CountingPlatform : public AppPlatform {
public:
    int calls = 0;
    void ProcessMessages(uint32_t fromTick, uint32_t maxIdleMs) final
    {
        ++calls;
        Dispatch(fromTick, maxIdleMs);
    }

protected:
    virtual void Dispatch(uint32_t fromTick, uint32_t maxIdleMs) { AppPlatform::ProcessMessages(fromTick, maxIdleMs); }
};

class PollingPlatform : public CountingPlatform {
    void Dispatch(uint32_t, uint32_t) override
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (dispatcher->processEvents(QEventLoop::AllEvents))
            return;
        wakeUp.start(1);
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        wakeUp.stop();
    }
    QTimer wakeUp;

public:
    PollingPlatform()
    {
        wakeUp.setSingleShot(true);
        wakeUp.setTimerType(Qt::PreciseTimer);
    }
};

class BusyPlatform : public CountingPlatform {
    void Dispatch(uint32_t, uint32_t) override { QCoreApplication::processEvents(); }
};

// Receives the posted message and notes when it was dispatched.
class Receiver : public QObject {
public:
    Clock::time_point handledAt {};
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        handledAt = Clock::now();
        return true;
    }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Lateness in the count's own milliseconds (what PumpWait returns past the request) and on
// the steady clock past the moment the count reached its target. The target comes from a
// tick read just before the call, which PumpWait's own first read matches unless a
// millisecond boundary falls between the two (that would show as a millisecond more).
void MeasureWaits(const char* name, CountingPlatform& platform, int16_t ms, int runs)
{
    std::vector<double> cpu, wakeUps, tickLate, late;
    double cpuSum = 0;
    for (int i = 0; i < runs; ++i) {
        platform.calls = 0;
        const double startMs = std::floor(SteadyMs(Clock::now()));
        const double c0 = CpuMs();
        const uint32_t elapsed = PumpWait(platform, ms);
        const double c1 = CpuMs();
        late.push_back(SteadyMs(Clock::now()) - (startMs + ms));
        cpu.push_back(100.0 * (c1 - c0) / ms);
        cpuSum += c1 - c0;
        wakeUps.push_back(platform.calls);
        tickLate.push_back(static_cast<double>(elapsed) - ms);
    }
    std::printf("%-8s PumpWait(%4d) x%-2d  CPU %6.3f %% of one core (all runs %6.3f %%), wake-ups %6.0f;"
                "  lateness: count median %.0f max %.0f ms, clock median %.2f max %.2f ms\n",
        name, ms, runs, Median(cpu), 100.0 * cpuSum / (runs * ms), Median(wakeUps), Median(tickLate), Max(tickLate),
        Median(late), Max(late));
}

// A message posted from another thread, as the display connection's reader posts input, at a
// different moment of each wait.
void MeasureMessages(const char* name, CountingPlatform& platform, int runs)
{
    Receiver receiver;
    std::vector<double> delay, late;
    for (int i = 0; i < runs; ++i) {
        receiver.handledAt = {};
        std::atomic<int64_t> postedNs { 0 };
        const auto postIn = std::chrono::microseconds(60'000 + 11'317 * i);
        const double startMs = std::floor(SteadyMs(Clock::now()));
        std::thread poster([&] {
            std::this_thread::sleep_for(postIn);
            postedNs = Clock::now().time_since_epoch().count();
            QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
        });
        PumpWait(platform, 250);
        late.push_back(SteadyMs(Clock::now()) - (startMs + 250));
        poster.join();
        if (receiver.handledAt == Clock::time_point {}) {
            std::printf("%-8s message posted during PumpWait(250) was not dispatched in it\n", name);
            QCoreApplication::processEvents();
            return;
        }
        delay.push_back(SteadyMs(receiver.handledAt) - SteadyMs(Clock::time_point(Clock::duration(postedNs.load()))));
    }
    std::printf("%-8s message posted during PumpWait(250) x%d: dispatched after median %.3f ms, max %.3f ms;"
                "  wait's clock lateness median %.2f max %.2f ms\n",
        name, runs, Median(delay), Max(delay), Median(late), Max(late));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    Application->Initialize();
    CountingPlatform sleeping;
    PollingPlatform polling;
    BusyPlatform busy;
    std::printf("Target (sleeping): under 0.2 %% of one core; lateness median <= 1 ms, max <= 2 ms;"
                " a posted message dispatched within 1 ms\n");
    for (int16_t ms : { int16_t(250), int16_t(2000) }) {
        const int runs = BenchSize(ms == 250 ? 11 : 5, 1);
        MeasureWaits("sleeping", sleeping, ms, runs);
        MeasureWaits("polling", polling, ms, runs);
        MeasureWaits("busy", busy, ms, runs);
    }
    MeasureMessages("sleeping", sleeping, BenchSize(9, 2));
    MeasureMessages("polling", polling, BenchSize(9, 2));
    MeasureMessages("busy", busy, BenchSize(9, 2));
    return 0;
}
