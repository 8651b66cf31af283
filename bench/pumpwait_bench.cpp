// The paced wait's cost: CPU time and lateness of PumpWait through the real application
// object, beside the same loop with a dispatch that never waits (a busy loop).
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "QuickMode.h"
#include "app/AppPlatform.h"
#include "engine/PumpWait.h"
#include "platform/Application.h"
#include "platform/WinApi.h"

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class BusyPlatform : public AppPlatform {
public:
    void ProcessMessages() override { QCoreApplication::processEvents(); }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Measure(const char* name, EnginePlatform& platform, int16_t ms, int runs)
{
    std::vector<double> cpu, late;
    for (int i = 0; i < runs; ++i) {
        const double c0 = CpuSeconds();
        const uint32_t elapsed = PumpWait(platform, ms);
        const double c1 = CpuSeconds();
        cpu.push_back(100.0 * (c1 - c0) / (ms / 1000.0));
        late.push_back(static_cast<double>(elapsed) - ms);
    }
    std::printf("%-10s PumpWait(%4d) x%-2d  CPU %6.2f %% of one core   lateness median %.1f ms, max %.1f ms\n", name, ms,
                runs, Median(cpu), Median(late), *std::max_element(late.begin(), late.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    Application->Initialize();
    AppPlatform paced;
    BusyPlatform busy;
    std::printf("Target: paced wait under 2 %% of one core, median lateness under 2 ms\n");
    for (int16_t ms : {int16_t(250), int16_t(2000)}) {
        const int runs = BenchSize(ms == 250 ? 11 : 5, 1);
        Measure("paced", paced, ms, runs);
        Measure("busy", busy, ms, runs);
    }
    return 0;
}
