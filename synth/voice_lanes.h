#pragma once

// Sounding voices rendered several at a time, one voice per lane of a vector
// register: the oscillator, the noise mix, the filter with its per-sample
// coefficients, the amplifier envelope and the gain, for up to kLanes voices
// of any tracks and patches at once. What differs per voice (waveforms, noise,
// filter FM, envelope stage) is per-lane data chosen by masks, never a branch
// per voice. Every path does the scalar voice's arithmetic in the scalar
// voice's order (no fused multiply-adds, no other approximations), so each
// voice's samples are the same bits on every path.
//
// The processor's best path is picked once per process from what it offers;
// the environment variable VELMORA_SIMD forces one for comparison:
// scalar|sse2|avx2|avx512 on x86-64, scalar|neon on 64-bit ARM.

#include "synth/vcf.h"

#include <cstdint>

class Voice;

class VoiceLanes
{
public:
    enum class Path
    {
        kScalar,
        kSse2,
        kAvx2,
        kAvx512,
        kNeon
    };
    static constexpr int kNumPaths = 5;
    // Voices per call: one 512-bit register of doubles, two of AVX2, four of
    // SSE2 or Advanced SIMD (the registers' independent filter loops overlap).
    static constexpr int kLanes = 8;
    // Fewer voices than this cost less through the scalar code (a few
    // nanoseconds per voice and sample) than a whole register set of lanes.
    static constexpr int kMinVoices = 4;

    static const char* name(Path path);
    // "scalar", "sse2", "avx2", "avx512" or "neon"; false for anything else.
    static bool parse(const char* text, Path& path);
    static bool isAvailable(Path path);
    // The names of this architecture's paths, "scalar" first, separated by
    // commas, for messages.
    static const char* names();
    static Path best();
    // The path in use: VELMORA_SIMD when it names one this processor has,
    // else the best. Read by the audio thread once per span.
    static Path active();
    // For comparisons in one process (tests, benchmarks): an unavailable
    // path is refused.
    static bool setActive(Path path);
    // What VELMORA_SIMD asked for and could not get, for a start-up message;
    // empty when nothing was refused.
    static const char* refusal();

    // Renders count (1..kLanes) sounding voices for n samples (at most
    // kMaxSamples) into out[lane * kMaxSamples + i], with the noise value of each
    // sample, on a vector path. A voice whose filter must first be kicked
    // into resonance renders alone through its own scalar code.
    static constexpr int kMaxSamples = 256;
    static void render(Path path, Voice* const* voices, int count, const double* noise, int n, double* out);
    // Renders count voices one after another through the scalar voice code,
    // into the same columns. On AVX2 and AVX-512 that code is compiled for
    // the wider instruction set, whose larger register file keeps a voice's
    // whole state in registers across samples; the arithmetic and its order
    // are unchanged, so the bits are too.
    static void renderEach(Path path, Voice* const* voices, int count, const double* noise, int n, double* out);

    // The voices' state in lanes, as the kernels read and write it.
    struct alignas(64) Block
    {
        // Oscillator; a silent lane reads a table of zeros.
        std::int64_t phase[kLanes];
        std::int64_t pulseOffset[kLanes];
        std::int64_t increment[kLanes];
        const double* sawTable[kLanes];
        const double* triTable[kLanes];
        std::int64_t silent[kLanes]; // masks: all bits or none
        std::int64_t sawOn[kLanes];
        std::int64_t triOn[kLanes];
        std::int64_t pulseOn[kLanes];
        double outputGain[kLanes];
        double triangleSample[kLanes];
        // Mix and modulation.
        double noiseMix[kLanes];
        double cutoffPitch[kLanes];
        double filterFmDepth[kLanes];
        double ampGain[kLanes];
        // Filter: the coefficient table (resonance scaler, stage gain per
        // pitch) and every member the sample loop reads or writes.
        const VCF::PitchCoefficients* byPitch[kLanes];
        double resonance[kLanes];
        double compensation[kLanes];
        double lastPitch[kLanes];
        // K and the stage gain G; the rest of the coefficients follows from them.
        double K[kLanes], G[kLanes];
        double A[4][kLanes];
        double B[4][kLanes];
        double saturated[kLanes];
        double d[kLanes];
        // Amplifier envelope.
        double level[kLanes];
        double remaining[kLanes];
        double step[kLanes];
        double sustain[kLanes];
        double decayStep[kLanes];
        double releaseStep[kLanes];
        double state[kLanes]; // ADSR::State, compared as doubles
        std::int64_t done[kLanes]; // masks
    };

private:
    // Lanes whose bit is set in alone belong to voices rendering alone.
    static void load(Block& block, Voice* const* voices, int count, unsigned alone);
    static void store(const Block& block, Voice* const* voices, int count, unsigned alone);
};
