#pragma once

#include <cstdint>

class EnginePlatform;

// The generator's whole state: equal states give equal sequences, so two runs seeded in
// the same calendar second draw the same numbers.
extern uint32_t RandomState;

// Seeds the generator with the current calendar time in whole seconds.
void ReseedRandom(EnginePlatform& platform);

// The next non-negative 31-bit value modulo n; 0 without drawing when n is not positive.
int32_t RandomBelow(int32_t n);
