#pragma once

#include <string>
#include <vector>

// What the program was asked on its command line.
struct CommandLine {
    bool help = false;
    bool noMidi = false;
    std::string recordPath; // empty: no recording at start-up
    std::string error; // set when the command line is not understood
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The one line that a wrong command line gets, and the full text of --help.
extern const char* const UsageLine;
extern const char* const HelpText;
