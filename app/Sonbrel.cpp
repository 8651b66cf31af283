#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/AppPlatform.h"
#include "app/CommandLine.h"
#include "app/MidiPlay.h"
#include "app/Unit1.h"
#include "platform/Application.h"
#include "platform/Beep.h"
#include "platform/DisplayChoice.h"
#include "platform/SysUtils.h"
#include "sound/AlsaOutput.h"
#include "sound/AlsaTone.h"
#include "sound/Shutdown.h"
#include "sound/TimeLimits.h"
#include "sound/ToneRecording.h"

int main(int argc, char* argv[])
{
    // Read before Qt starts, so --help and a wrong option need no display.
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "sonbrel: %s; %s\n", line.error.c_str(), UsageLine);
        return 2;
    }
    if (line.help) {
        std::fputs(HelpText, stdout);
        return 0;
    }
    // ALSA's complaints are the process's to route, the sequencer's (no /dev/snd/seq) among
    // them: set before the device thread or the MIDI client first calls ALSA.
    KeepAlsaMessages();
    // Both outlive the window and its application, and end before main returns.
    AlsaTone sound("default");
    ToneRecording recording;
    PrepareSound(&sound);
    Platform().recording = &recording;
    // Qt is told the platform on its command line, so nothing else started from here inherits it.
    static char platformOption[] = "-platform";
    static std::string platformName;
    char* qtArgv[] = { argv[0], nullptr, nullptr, nullptr };
    int qtArgc = 1;
    if (const char* platform = ChooseDisplayPlatform(
            std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
        platformName = platform;
        qtArgv[1] = platformOption;
        qtArgv[2] = platformName.data();
        qtArgc = 3;
    }
    // Each key that takes the focus is repainted at once, between two notes; Qt's X11 backing
    // store with shared memory makes two round trips to the X server for each such repaint,
    // which puts a millisecond and more (much more while the X server is busy) between notes.
    // The window is small: plain image transfers cost less. Only Qt's start-up reads it.
    const bool sharedMemoryChosen = std::getenv("QT_XCB_NO_MITSHM") != nullptr;
    if (!sharedMemoryChosen)
        setenv("QT_XCB_NO_MITSHM", "1", 1);
    TApplication app(qtArgc, qtArgv);
    if (!sharedMemoryChosen)
        unsetenv("QT_XCB_NO_MITSHM");
    if (NativeWayland())
        std::fputs(NativeWaylandNotice, stderr);
    // Ends before the application, whose thread its notes are posted to.
    std::unique_ptr<MidiPlay> midi;
    try {
        Application->Initialize();
        Application->CreateForm(Main);
        if (!line.noMidi) {
            midi = std::make_unique<MidiPlay>();
            std::string reason;
            if (!midi->Open(reason)) {
                std::fprintf(stderr, "sonbrel: no MIDI input (%s); the keys play as before\n", reason.c_str());
                std::fflush(stderr);
                midi.reset();
            }
        }
        if (!line.recordPath.empty()) {
            // Started from the message loop like a handler: a file it cannot write gets the
            // error box, and the program runs on without recording.
            QMetaObject::invokeMethod(
                Main, [&line] { CallHandler([&] { Main->StartRecording(line.recordPath); }); }, Qt::QueuedConnection);
        }
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    const auto deadline = std::chrono::steady_clock::now() + ExitLimit;
    // Nothing it receives now is played: the message loop has ended. So it ends beside the
    // sound, by the same deadline.
    if (midi)
        midi->StartClosing();
    if (Main)
        Main->StopRecording(deadline);
    ShutdownSound(&sound, recording, deadline, 0);
    if (midi && !midi->Closed(deadline)) {
        std::fputs("sonbrel: the MIDI system was still not answering at exit; ending without waiting for it\n", stderr);
        std::fflush(nullptr);
        std::_Exit(0);
    }
    midi.reset();
    Platform().recording = nullptr;
    PrepareSound(nullptr);
    return 0;
}
