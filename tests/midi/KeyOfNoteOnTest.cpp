#include <gtest/gtest.h>

#include <vector>

#include "midi/MidiClient.h"

// Which messages play which key is the window's test (MidiPlayTest) for the program's range;
// here the range's edges, for a range the client is handed.
TEST(KeyOfNoteOn, TheRangesEdgesPlayTheFirstAndLastKeysAndNothingOutsideThem)
{
    struct Case {
        KeyRange keys;
        std::vector<unsigned char> message;
        int key;
    };
    const Case cases[] = {
        { { 60, 36 }, { 0x90, 59, 100 }, 0 },
        { { 60, 36 }, { 0x90, 60, 100 }, 1 },
        { { 60, 36 }, { 0x9F, 95, 127 }, 36 },
        { { 60, 36 }, { 0x90, 96, 100 }, 0 },
        { { 21, 88 }, { 0x90, 20, 100 }, 0 },
        { { 21, 88 }, { 0x93, 21, 1 }, 1 },
        { { 21, 88 }, { 0x90, 108, 100 }, 88 },
        { { 21, 88 }, { 0x90, 109, 100 }, 0 },
        { { 21, 88 }, { 0x90, 60, 0 }, 0 },
        { { 21, 88 }, { 0x80, 60, 100 }, 0 },
        { { 21, 88 }, { 0x90, 60, 128 }, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyOfNoteOn(c.message.data(), c.message.size(), c.keys), c.key)
            << "range from " << c.keys.lowestNote << ", note " << int(c.message[1]);
}
