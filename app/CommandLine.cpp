/*
 * Turns the arguments after the program's name into a CommandLine in one left-to-right pass that
 * ends at the first error. The caller gets either the options alone or an error alone, never a
 * mix, so it can test the error first and trust the rest.
 */
#include "app/CommandLine.h"

const char* const UsageLine = "usage: sonbrel [--help] [--record FILE.wav] [--no-midi]";

const char* const HelpText = "usage: sonbrel [--help] [--record FILE.wav] [--no-midi]\n"
                             "A three-octave on-screen keyboard that plays tones.\n"
                             "\n"
                             "  --record FILE.wav  record everything played, from start-up to exit, to FILE.wav\n"
                             "                     (48 kHz mono 16-bit WAV; an existing file is replaced)\n"
                             "  --no-midi          leave MIDI out: no MIDI port, no MIDI keyboard plays the keys\n"
                             "  --help             show this text and exit\n";

CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    bool record = false;
    for (size_t i = 0; i < args.size() && line.error.empty(); ++i) {
        const std::string& arg = args[i];
        std::string path;
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            continue;
        }
        if (arg == "--no-midi") {
            line.noMidi = true;
            continue;
        }
        if (arg == "--record") {
            if (i + 1 == args.size()) {
                line.error = "--record needs a file name";
                break;
            }
            // Takes the next argument whatever it looks like: "--record --help" records to a file
            // called --help and shows no help.
            path = args[++i];
        } else if (arg.rfind("--record=", 0) == 0) {
            // Drops the 9 characters of "--record=", so "--record=a.wav" leaves "a.wav" and a bare
            // "--record=" leaves nothing, which is refused below.
            path = arg.substr(9);
        } else {
            line.error = "unknown argument \"" + arg + "\"";
            break;
        }
        if (path.empty())
            line.error = "--record needs a file name";
        else if (record)
            line.error = "--record given twice";
        record = true;
        line.recordPath = path;
    }
    // Nothing of a line not understood is acted on.
    if (!line.error.empty()) {
        // Starts from defaults, so "--help --bad" reports the error and loses the help flag
        // already set.
        CommandLine failed;
        failed.error = line.error;
        return failed;
    }
    return line;
}
