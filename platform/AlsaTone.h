#pragma once

#include <cstdint>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

// Plays sine tones on one ALSA playback device, one at a time, blocking until each has
// been heard. The device is opened at the first tone and kept. Whatever goes wrong with
// the device, a tone still lasts its length (silently) and the trouble is reported once
// on standard error; after a failure the next tone opens the device afresh.
class AlsaTone {
public:
    explicit AlsaTone(std::string device);
    ~AlsaTone();
    AlsaTone(const AlsaTone&) = delete;
    AlsaTone& operator=(const AlsaTone&) = delete;

    // Frequencies the device cannot carry (0, or half its rate and above) play as silence
    // of the same length; a length of 0 returns at once.
    void Play(uint32_t frequencyHz, uint32_t durationMs);

    // What the device agreed to when it was last opened; all zero before that.
    struct Setup {
        unsigned rate = 0;
        unsigned channels = 0;
        unsigned long periodFrames = 0;
        unsigned long bufferFrames = 0;
    };
    Setup DeviceSetup() const { return setup_; }
    // Times the device ran dry in the middle of a tone (each leaves a gap), since construction.
    unsigned long Underruns() const { return underruns_; }
    bool IsOpen() const { return pcm_ != nullptr; }
    const std::string& Device() const { return device_; }

    // The rate asked of every device; a device that cannot take it gives its nearest.
    static constexpr unsigned PreferredRate = 48000;

private:
    // Returns why the tone could not be played, empty when it was.
    std::string TryPlay(uint32_t frequencyHz, uint32_t durationMs);
    bool Open(std::string& reason);
    void Close();
    void Warn(const std::string& reason);

    std::string device_;
    snd_pcm_t* pcm_ = nullptr;
    Setup setup_;
    bool warned_ = false;
    unsigned long underruns_ = 0;
};
