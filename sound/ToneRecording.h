#pragma once

#include <cstdint>
#include <memory>

class WavRecorder;

// The recording that every tone played through Beep also goes to, if one is running.
void SetToneRecorder(std::shared_ptr<WavRecorder> recorder);
void RecordTone(uint32_t frequencyHz, uint32_t durationMs);
