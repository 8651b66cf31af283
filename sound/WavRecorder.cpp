/*
 * Writes tones and the silence between them to a 16-bit mono WAV file from a thread of its own.
 * Callers only queue a tone's start frame, frequency and length under the lock. The writer takes
 * the whole queue, pads with silence up to each start, renders the tone, pads on to the present
 * and then updates the sizes in the header, so the header matches the data after each round. The
 * first failure ends the writer for good, and later tones are dropped.
 */
#include "sound/WavRecorder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "sound/SineSource.h"

namespace {

// The writer looks in at least this often, to put passing silence in the file.
constexpr std::chrono::milliseconds Idle { 500 };
constexpr size_t ChunkFrames = 4800;

void Put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value)
{
    Put16(at, static_cast<uint16_t>(value));
    Put16(at + 2, static_cast<uint16_t>(value >> 16));
}

std::array<uint8_t, WavRecorder::HeaderBytes> Header()
{
    std::array<uint8_t, WavRecorder::HeaderBytes> h {};
    std::memcpy(h.data(), "RIFF", 4);
    Put32(&h[4], 36);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    Put32(&h[16], 16);
    Put16(&h[20], 1); // PCM
    Put16(&h[22], 1); // mono
    Put32(&h[24], WavRecorder::Rate);
    Put32(&h[28], WavRecorder::Rate * 2);
    Put16(&h[32], 2);
    Put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    return h;
}

} // namespace

WavRecorder::WavRecorder(std::unique_ptr<RecordFile> file, std::function<void()> onFailure, Now now)
    : file_(std::move(file))
    , onFailure_(std::move(onFailure))
    , now_(std::move(now))
    , begin_(now_())
{
    const auto header = Header();
    std::string reason;
    // Without a header no writer starts and onFailure_ is not called: Failure tells why, Tone
    // drops what it is given, and both forms of Stop have no thread to wait for.
    if (file_->Write(0, header.data(), header.size(), reason) != header.size()) {
        failure_ = reason;
        return;
    }
    writer_ = std::thread([this] { Run(); });
}

WavRecorder::~WavRecorder() { Stop(); }

void WavRecorder::Tone(uint32_t frequencyHz, uint32_t durationMs) { Tone(frequencyHz, durationMs, now_()); }

void WavRecorder::Tone(uint32_t frequencyHz, uint32_t durationMs, Clock::time_point start)
{
    std::lock_guard lock(mutex_);
    if (stopping_ || !failure_.empty() || durationMs == 0)
        return;
    // One that starts where silence was written already goes in at the end of it.
    pending_.push_back(Start { FrameAt(start), frequencyHz, durationMs });
    wake_.notify_one();
}

void WavRecorder::Stop()
{
    {
        std::lock_guard lock(mutex_);
        AskToStop();
    }
    if (writer_.joinable())
        writer_.join();
}

bool WavRecorder::Stop(Clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    AskToStop();
    if (!writer_.joinable())
        return true;
    // On a timeout the thread stays joinable, so a later Stop can wait for it again.
    if (!ended_.wait_until(lock, deadline, [this] { return writerEnded_; }))
        return false;
    lock.unlock();
    writer_.join();
    return true;
}

void WavRecorder::AskToStop()
{
    // Only the first request sets the end, so a second Stop, such as the destructor's, adds no
    // silence.
    if (!stopping_) {
        stopping_ = true;
        stopAt_ = now_();
    }
    wake_.notify_one();
}

std::string WavRecorder::Failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

uint64_t WavRecorder::Frames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

uint64_t WavRecorder::FrameAt(Clock::time_point when) const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(when - begin_).count();
    // Rounds to the nearest frame, and a time before begin_ gives 0. At a rate of 48000, 10 us
    // (0.48 of a frame) gives 0 and 11 us (0.528) gives 1.
    return elapsed <= 0 ? 0 : (static_cast<uint64_t>(elapsed) * Rate + 500'000) / 1'000'000;
}

void WavRecorder::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, Idle, [this] { return stopping_ || !pending_.empty(); });
        std::deque<Start> tones;
        tones.swap(pending_);
        // Read under the same lock as the swap: once stopping_ is set Tone adds nothing, so the
        // last round has every tone.
        const bool last = stopping_;
        // Read while holding the lock: a tone handed over later starts no earlier than this.
        const uint64_t silentUntil = FrameAt(last ? stopAt_ : now_());
        lock.unlock();

        bool ok = true;
        for (const Start& tone : tones)
            ok = ok && WriteSilence(tone.frame) && WriteTone(tone);
        ok = ok && WriteSilence(silentUntil);
        std::string reason;
        // A failed write of samples has already gone through Fail; only a failure to write the
        // sizes is still to be reported here.
        if (ok && !WriteSizes(reason)) {
            Fail(reason);
            ok = false;
        }

        lock.lock();
        if (!ok || last) {
            writerEnded_ = true;
            ended_.notify_all();
            return;
        }
    }
}

bool WavRecorder::WriteSilence(uint64_t untilFrame)
{
    static const std::vector<uint8_t> zeros(ChunkFrames * 2, 0);
    for (;;) {
        // dataBytes_ stays even, so this is the index of the next frame; when a tone has already
        // run past untilFrame, nothing is written.
        const uint64_t at = dataBytes_ / 2;
        if (at >= untilFrame)
            return true;
        if (!WriteBytes(zeros.data(), static_cast<size_t>(std::min<uint64_t>(untilFrame - at, ChunkFrames)) * 2))
            return false;
    }
}

bool WavRecorder::WriteTone(const Start& tone)
{
    SineSource source(tone.frequencyHz, Rate, ToneFrames(tone.durationMs));
    std::vector<int16_t> chunk(ChunkFrames);
    while (!source.Done())
        if (!WriteSamples(chunk.data(), source.Fill(chunk.data(), chunk.size(), 1)))
            return false;
    return true;
}

bool WavRecorder::WriteSamples(const int16_t* samples, size_t frames)
{
    std::vector<uint8_t> bytes(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        Put16(&bytes[i * 2], static_cast<uint16_t>(samples[i]));
    return WriteBytes(bytes.data(), bytes.size());
}

bool WavRecorder::WriteBytes(const uint8_t* bytes, size_t size)
{
    if (dataBytes_ + size > MaxDataBytes) {
        Fail("the file has reached the largest size a WAV file can have");
        return false;
    }
    std::string reason;
    const size_t written = file_->Write(HeaderBytes + dataBytes_, bytes, size, reason);
    // An odd byte is half a sample and is not counted: 4801 bytes written count as 4800, and Fail
    // cuts the last one off.
    dataBytes_ += written & ~size_t { 1 };
    if (written == size) {
        std::lock_guard lock(mutex_);
        frames_ = dataBytes_ / 2;
        return true;
    }
    Fail(reason);
    return false;
}

bool WavRecorder::WriteSizes(std::string& reason)
{
    uint8_t size[4];
    Put32(size, static_cast<uint32_t>(dataBytes_));
    if (file_->Write(40, size, 4, reason) != 4)
        return false;
    // The RIFF size leaves out the file's first 8 bytes: 100 data bytes give 100 at offset 40 and
    // 136 at offset 4.
    Put32(size, static_cast<uint32_t>(36 + dataBytes_));
    return file_->Write(4, size, 4, reason) == 4;
}

void WavRecorder::Fail(const std::string& reason)
{
    // Keep what made it to the disk playable: the header counts only whole samples, and a
    // half-written one is cut off. Rewriting the header takes no new space on a full disk.
    file_->Truncate(HeaderBytes + dataBytes_);
    std::string ignored;
    WriteSizes(ignored);
    // Told under the lock, so that none comes once Stop has returned: its owner may be gone.
    std::lock_guard lock(mutex_);
    failure_ = reason;
    frames_ = dataBytes_ / 2;
    pending_.clear();
    // Runs on the writer's thread with mutex_ held, so the callback must not call Stop, which
    // would wait for this very thread. A failure after stopping was asked for shows only through
    // Failure.
    if (onFailure_ && !stopping_)
        onFailure_();
}
