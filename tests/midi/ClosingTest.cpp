/*
 * Checks what a MidiClient still sends when it is closed. SentEvents stands in as its back end and
 * copies every message and its time into a Sent, and each row compares only what closing added to
 * the notes sent before.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "midi/MidiClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Sent {
    std::vector<std::vector<uint8_t>> messages;
    std::vector<Clock::time_point> times;
    bool flushed = false;
};

class SentEvents final : public MidiBackEnd {
public:
    explicit SentEvents(Sent& sent)
        : sent_(sent)
    {
    }
    void Send(const MidiEvent& event) override
    {
        sent_.messages.emplace_back(event.bytes, event.bytes + event.size);
        sent_.times.push_back(event.at);
    }
    void Flush(Clock::time_point) override { sent_.flushed = true; }

private:
    // A reference, because the client owns the back end; the record belongs to the test, which
    // declares it before the client so that it outlives it.
    Sent& sent_;
};

using Messages = std::vector<std::vector<uint8_t>>;

} // namespace

// A note whose note-off is still scheduled when the program ends would hang in a
// synthesizer: the system drops what its queue still holds as the client goes.
TEST(MidiClientClosing, EveryNoteStillSoundingGetsItsNoteOffAtOnceThenAllNotesOff)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, milliseconds>> notes; // note, its end from now
        Messages atClose;
    };
    // What counts is whether any end of a note is still ahead. Note 64 is sent with an end in 5000
    // ms and then with one 5 ms ago, and the later end still earns it a single note-off.
    const Case cases[] = {
        { "nothing sent", {}, {} },
        { "every note over", { { 60, milliseconds(-300) }, { 62, milliseconds(-1) } }, {} },
        { "the last note sounding", { { 60, milliseconds(-300) }, { 95, milliseconds(5000) } },
            { { 0x80, 95, 0 }, { 0xB0, 123, 0 } } },
        { "a note sent twice, the first end over", { { 64, milliseconds(5000) }, { 64, milliseconds(-5) } },
            { { 0x80, 64, 0 }, { 0xB0, 123, 0 } } },
    };
    for (const Case& c : cases) {
        Sent sent;
        MidiClient client(KeyRange { 60, 36 });
        client.OpenWith(std::make_unique<SentEvents>(sent));
        const auto now = Clock::now();
        for (const auto& [note, end] : c.notes)
            client.SendNote(note, now + end - milliseconds(100), now + end);
        // Each SendNote hands over two messages at once, the note-on and the note-off, even when
        // their times lie ahead.
        ASSERT_EQ(sent.messages.size(), 2 * c.notes.size()) << c.name;
        const size_t before = sent.messages.size();
        const auto closing = Clock::now();
        ASSERT_TRUE(client.Closed(Clock::now() + std::chrono::seconds(2))) << c.name;
        EXPECT_EQ(Messages(sent.messages.begin() + static_cast<long>(before), sent.messages.end()), c.atClose)
            << c.name;
        // A message stamped for later would be dropped with the queue, so those sent at close must
        // be due already.
        for (size_t i = before; i < sent.times.size(); ++i)
            EXPECT_LE(sent.times[i], Clock::now()) << c.name << ": sent at close for later";
        EXPECT_TRUE(sent.flushed) << c.name;
        // Nothing goes out once closing began.
        client.SendNote(70, closing, closing + milliseconds(100));
        EXPECT_EQ(sent.messages.size(), before + c.atClose.size()) << c.name;
    }
}
