// A MIDI keyboard on a JACK server for the end-to-end tests: an output port "e2e-keyboard:out"
// that sends each line of standard input, MIDI bytes in hex ("90 3c 64"), as one message.
// Says "ready" once the port is there, and "sent <bytes> at <seconds>" for each message, with
// the monotonic time (CLOCK_MONOTONIC) it was handed to the port; ends at the end of its input.
#include <rtmidi/RtMidi.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

int main()
{
    try {
        RtMidiOut out(RtMidi::UNIX_JACK, "e2e-keyboard");
        out.openVirtualPort("out");
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream bytes(line);
            std::vector<unsigned char> message;
            unsigned value;
            while (bytes >> std::hex >> value)
                message.push_back(static_cast<unsigned char>(value));
            if (!message.empty())
                out.sendMessage(&message);
            timespec at {};
            clock_gettime(CLOCK_MONOTONIC, &at);
            std::printf("sent %s at %.6f\n", line.c_str(), static_cast<double>(at.tv_sec) + at.tv_nsec / 1e9);
            std::fflush(stdout);
        }
        // The port's buffer goes out on the server's next cycles.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } catch (const RtMidiError& e) {
        std::fprintf(stderr, "midi_send: %s\n", e.what());
        return 1;
    }
    return 0;
}
