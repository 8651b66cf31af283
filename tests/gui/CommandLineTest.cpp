/*
 * Runs ParseCommandLine over a table of argument lists and compares the error text, help flag,
 * recording path and MIDI flag it returns.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

// An error voids the whole line: with --help, --record a.wav and then --recrod, help comes back
// false and the path empty, although both were valid before the bad argument was reached. Without
// an error the options combine in the order given, and repeating --no-midi is allowed while
// repeating --record is not.
TEST(CommandLine, TakesHelpOneRecordingFileAndNoMidiAndNothingElse)
{
    struct Case {
        std::vector<std::string> args;
        bool help;
        const char* record;
        // Empty when the arguments are accepted.
        const char* error;
        // Defaulted so that rows without the flag can leave it out.
        bool noMidi = false;
    };
    const Case cases[] = {
        { {}, false, "", "" },
        { { "--help" }, true, "", "" },
        { { "-h" }, true, "", "" },
        { { "--record", "take.wav" }, false, "take.wav", "" },
        { { "--record=take.wav" }, false, "take.wav", "" },
        { { "--record", "--help" }, false, "--help", "" }, // a file may have any name
        { { "--record", "a.wav", "--help" }, true, "a.wav", "" },
        { { "--record" }, false, "", "--record needs a file name" },
        { { "--record=" }, false, "", "--record needs a file name" },
        { { "--record", "" }, false, "", "--record needs a file name" },
        { { "--record", "a.wav", "--record", "b.wav" }, false, "", "--record given twice" },
        { { "--help", "--record", "a.wav", "--recrod" }, false, "", "unknown argument \"--recrod\"" },
        { { "take.wav" }, false, "", "unknown argument \"take.wav\"" },
        { { "--recrod", "take.wav" }, false, "", "unknown argument \"--recrod\"" },
        { { "-platform", "offscreen" }, false, "", "unknown argument \"-platform\"" },
        { { "--no-midi" }, false, "", "", true },
        { { "--no-midi", "--record", "a.wav", "--no-midi" }, false, "a.wav", "", true },
        { { "--no-midi", "--bogus" }, false, "", "unknown argument \"--bogus\"" }, // nothing of it acted on
        { { "--no-midi=yes" }, false, "", "unknown argument \"--no-midi=yes\"" },
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        // The printed argument list tells which row failed.
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(line.error, c.error) << what;
        EXPECT_EQ(line.help, c.help) << what;
        EXPECT_EQ(line.recordPath, c.record) << what;
        EXPECT_EQ(line.noMidi, c.noMidi) << what;
    }
}
