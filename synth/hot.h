#pragma once

// For the few functions that run once per voice and sample: the compiler's
// own judgement leaves some of them out of line in the render loops, and the
// call then forces a voice's state through memory on every sample.
#if defined(__GNUC__) || defined(__clang__)
#define VELMORA_HOT inline __attribute__((always_inline))
#else
#define VELMORA_HOT inline
#endif
