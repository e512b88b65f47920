#include "synth/voice_lanes.h"

#include "synth/voice.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

// The kernel is written once with the compiler's generic vectors. On x86-64
// it is compiled three times under target attributes, on the registers of
// each instruction set (see the entry functions); only those functions carry
// the instruction sets, so no shared inline code is ever emitted with
// instructions a processor may lack. On 64-bit ARM it is compiled once, for
// Advanced SIMD. Contraction into fused multiply-adds is off for the whole
// build, on ARM too, where the compiler would otherwise contract.

// Eight-double vectors passed between inlined helpers: no ABI is involved.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
constexpr int kLanes = VoiceLanes::kLanes;

#define LANES_INLINE inline __attribute__((always_inline))
#define LANES_INLINE_LAMBDA __attribute__((always_inline))

// Vectors of W doubles, the register width of one instruction set, and the
// masks their comparisons give (all bits or none per lane).
template <int W>
struct Vec
{
    typedef double d __attribute__((vector_size(W * sizeof(double))));
    typedef std::int64_t m __attribute__((vector_size(W * sizeof(std::int64_t))));
    typedef std::uint64_t u __attribute__((vector_size(W * sizeof(std::uint64_t))));
};

template <typename V>
LANES_INLINE V loadAs(const void* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
LANES_INLINE void storeFrom(void* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// m ? a : b, lane by lane, as bits.
template <typename D, typename M>
LANES_INLINE D select(M m, D a, D b)
{
    return reinterpret_cast<D>((reinterpret_cast<M>(a) & m) | (reinterpret_cast<M>(b) & ~m));
}

// Each lane (|x| below 2^51) rounded half away from zero, as the scalar
// filter rounds its cutoff (the whole part by a conversion to a 64-bit
// integer, then a step away from zero from a rest of one half): round to
// nearest, ties to even, by the magic constant, then move the ties that went
// towards zero.
template <typename D>
LANES_INLINE D roundHalfAway(D x)
{
    constexpr double kMagic = 6755399441055744.0; // 1.5 * 2^52
    const D r = (x + kMagic) - kMagic;
    const D zero = D {} + 0.0;
    const D one = D {} + 1.0;
    const D rest = x - r;
    return r + select((x > zero) & (rest == 0.5), one, zero) - select((x < zero) & (rest == -0.5), one, zero);
}

// The filter's saturation, with std::min and std::max as the scalar filter
// uses them: min(v, 15) is (15 < v ? 15 : v), max(-15, m) is (-15 < m ? m : -15).
template <typename D>
LANES_INLINE D saturate(D v)
{
    const D hi = D {} + 15.0;
    const D lo = D {} - 15.0;
    const D m = select(hi < v, hi, v);
    v = select(lo < m, m, lo);
    const D v2 = v * v;
    return v * (v2 + 675.0) / (9.0 * v2 + 675.0);
}

// What the filter's sample loop takes from K and the stage gain G, worked
// out as the scalar filter works it out.
template <typename D>
struct Derived
{
    D H, G2, G3, G4, scale, GQ, offsetWeight, gos[4];
};
template <typename D>
LANES_INLINE Derived<D> derive(D K, D G)
{
    Derived<D> c;
    c.H = 2.0 * G - 1.0;
    c.G2 = G * G;
    c.G3 = c.G2 * G;
    c.G4 = c.G2 * c.G2;
    c.scale = 1.0 / (K * c.G4 + 1.0);
    c.GQ = G * (1.0 - c.H);
    c.offsetWeight = 1.0 + G + c.G2 + c.G3;
    const D minusKGQ = -K * c.GQ;
    c.gos[0] = minusKGQ;
    c.gos[1] = minusKGQ * G;
    c.gos[2] = minusKGQ * c.G2;
    c.gos[3] = minusKGQ * c.G3;
    return c;
}

// N vectors of W lanes (N * W = kLanes), interleaved sample by sample so
// that their filter loops overlap.
template <int W, int N, bool kFm, bool kNoise, bool kHeld>
LANES_INLINE void kernel(VoiceLanes::Block& b, int base, const double* __restrict noise, int n,
                         double* __restrict out)
{
    using D = typename Vec<W>::d;
    using M = typename Vec<W>::m;
    using U = typename Vec<W>::u;
    constexpr std::uint64_t kPhaseMask = VCO::kPhaseRange - 1;
    constexpr double kPitchLimit = 1.0e9;
    constexpr double kLastPitch = VCF::kLastPitch;
    constexpr double kTailLevel = 0.1;
    const D zero = D {} + 0.0;
    const D one = D {} + 1.0;

    U phase[N], pulseOffset[N], increment[N];
    M silent[N], sawOn[N], triOn[N], pulseOn[N], noiseOn[N], fmOn[N], done[N];
    D outputGain[N], triangleSample[N], noiseMix[N], dryGain[N], cutoffPitch[N], fmDepth[N], ampGain[N];
    D resonance[N], compensation[N], lastPitch[N], K[N], G[N], H[N], G4[N];
    D predictorScale[N], GQ[N], offsetWeight[N], gos[4][N], A[4][N], B[4][N], saturated[N], d[N];
    D level[N], remaining[N], step[N], sustain[N], decayStep[N], releaseStep[N], state[N];
#pragma GCC unroll 8
    for (int g = 0; g < N; ++g)
    {
        const int o = base + g * W;
        phase[g] = loadAs<U>(b.phase + o);
        pulseOffset[g] = loadAs<U>(b.pulseOffset + o);
        increment[g] = loadAs<U>(b.increment + o);
        silent[g] = loadAs<M>(b.silent + o);
        sawOn[g] = loadAs<M>(b.sawOn + o);
        triOn[g] = loadAs<M>(b.triOn + o);
        pulseOn[g] = loadAs<M>(b.pulseOn + o);
        outputGain[g] = loadAs<D>(b.outputGain + o);
        triangleSample[g] = loadAs<D>(b.triangleSample + o);
        noiseMix[g] = loadAs<D>(b.noiseMix + o);
        noiseOn[g] = noiseMix[g] > zero;
        dryGain[g] = 1.0 - noiseMix[g];
        cutoffPitch[g] = loadAs<D>(b.cutoffPitch + o);
        fmDepth[g] = loadAs<D>(b.filterFmDepth + o);
        fmOn[g] = fmDepth[g] > zero;
        ampGain[g] = loadAs<D>(b.ampGain + o);
        resonance[g] = loadAs<D>(b.resonance + o);
        compensation[g] = loadAs<D>(b.compensation + o);
        lastPitch[g] = loadAs<D>(b.lastPitch + o);
        K[g] = loadAs<D>(b.K + o);
        G[g] = loadAs<D>(b.G + o);
        const Derived<D> c = derive(K[g], G[g]);
        H[g] = c.H;
        G4[g] = c.G4;
        predictorScale[g] = c.scale;
        GQ[g] = c.GQ;
        offsetWeight[g] = c.offsetWeight;
        for (int k = 0; k < 4; ++k)
        {
            gos[k][g] = c.gos[k];
            A[k][g] = loadAs<D>(b.A[k] + o);
            B[k][g] = loadAs<D>(b.B[k] + o);
        }
        saturated[g] = loadAs<D>(b.saturated + o);
        d[g] = loadAs<D>(b.d + o);
        level[g] = loadAs<D>(b.level + o);
        remaining[g] = loadAs<D>(b.remaining + o);
        step[g] = loadAs<D>(b.step + o);
        sustain[g] = loadAs<D>(b.sustain + o);
        decayStep[g] = loadAs<D>(b.decayStep + o);
        releaseStep[g] = loadAs<D>(b.releaseStep + o);
        state[g] = loadAs<D>(b.state + o);
        done[g] = loadAs<M>(b.done + o);
    }

    // The cutoff rounded half away from zero, and whether the coefficients
    // must follow it.
    auto roundCutoff = [&](int g, D c, D& pitch, M& recompute) {
        const D p = select(c > -kPitchLimit, select(c < kPitchLimit, c, zero + kPitchLimit), zero - kPitchLimit);
        pitch = roundHalfAway(p);
        recompute = fmOn[g] | (pitch != lastPitch[g]);
    };
    auto any = [](M m) {
        bool set = false;
        for (int k = 0; k < W; ++k)
            set = set || m[k] != 0;
        return set;
    };
    auto settle = [&](const D* pitch, const M* recompute) {
#pragma GCC unroll 8
        for (int g = 0; g < N; ++g)
        {
            const D clamped = select(pitch[g] <= zero, zero, select(pitch[g] >= kLastPitch, zero + kLastPitch, pitch[g]));
            alignas(64) double clampedAt[W], scalerAt[W], gainAt[W];
            storeFrom(clampedAt, clamped);
            for (int k = 0; k < W; ++k)
            {
                const VCF::PitchCoefficients& entry = b.byPitch[base + g * W + k][static_cast<int>(clampedAt[k])];
                scalerAt[k] = entry.resoScaler;
                gainAt[k] = entry.stageGain;
            }
            const D scaler = loadAs<D>(scalerAt);
            const D gain = loadAs<D>(gainAt);
            // With filter FM every lane settles on every sample: a lane
            // whose pitch stayed put gets the coefficients it holds (they
            // are always those of its last pitch and resonance), so no lane
            // needs to choose between new and old.
            const M r = recompute[g];
            auto choose = [r](D fresh, D held) LANES_INLINE_LAMBDA {
                if constexpr (kFm)
                    return fresh;
                else
                    return select(r, fresh, held);
            };
            const D nK = scaler * resonance[g];
            const Derived<D> c = derive(nK, gain);
            lastPitch[g] = choose(pitch[g], lastPitch[g]);
            K[g] = choose(nK, K[g]);
            G[g] = choose(gain, G[g]);
            H[g] = choose(c.H, H[g]);
            G4[g] = choose(c.G4, G4[g]);
            predictorScale[g] = choose(c.scale, predictorScale[g]);
            GQ[g] = choose(c.GQ, GQ[g]);
            offsetWeight[g] = choose(c.offsetWeight, offsetWeight[g]);
            for (int k = 0; k < 4; ++k)
                gos[k][g] = choose(c.gos[k], gos[k][g]);
        }
    };

    // Without filter FM the cutoff stays put through the span: its
    // coefficients are settled once, as the first sample would settle them,
    // and every later sample would find them current.
    if constexpr (!kFm)
    {
        D pitch[N];
        M recompute[N];
        M anyRecompute = M {};
        for (int g = 0; g < N; ++g)
        {
            roundCutoff(g, cutoffPitch[g], pitch[g], recompute[g]);
            anyRecompute |= recompute[g];
        }
        if (n > 0 && any(anyRecompute))
            settle(pitch, recompute);
    }
    // A held note's envelope neither moves nor changes stage while it
    // sustains: its level is the same on every sample of the span.
    if constexpr (kHeld)
        if (n > 0)
            for (int g = 0; g < N; ++g)
                level[g] = select(sustain[g] > remaining[g], sustain[g], remaining[g]);

    for (int i = 0; i < n; ++i)
    {
        const D x = D {} + noise[i];
        D s[N], pitch[N];
        M recompute[N];
#pragma GCC unroll 8
        for (int g = 0; g < N; ++g)
        {
            // Oscillator: three table readings per lane, each from its own table.
            const U j = phase[g] >> 16;
            const U jp = ((phase[g] + pulseOffset[g]) & kPhaseMask) >> 16;
            // Read lane by lane into memory and loaded whole: cheaper than
            // building the registers element by element.
            alignas(64) double sawAt[W], sawAhead[W], triAt[W];
            for (int k = 0; k < W; ++k)
            {
                const double* saw = b.sawTable[base + g * W + k];
                sawAt[k] = saw[j[k]];
                sawAhead[k] = saw[jp[k]];
                triAt[k] = b.triTable[base + g * W + k][j[k]];
            }
            const D sawJ = loadAs<D>(sawAt);
            const D sawJp = loadAs<D>(sawAhead);
            const D triJ = loadAs<D>(triAt);
            triangleSample[g] = select(silent[g], triangleSample[g], triJ);
            D v = select(pulseOn[g], sawJ - sawJp, zero);
            v = select(sawOn[g], v + sawJ, v);
            v = select(triOn[g], v + triangleSample[g], v);
            v = select(silent[g], zero, v);
            phase[g] = (phase[g] + increment[g]) & kPhaseMask;
            v = v * outputGain[g];
            if constexpr (kNoise)
                s[g] = select(noiseOn[g], v * dryGain[g] + x * noiseMix[g], v);
            else
                s[g] = v;

            if constexpr (kFm)
                roundCutoff(g, select(fmOn[g], cutoffPitch[g] + fmDepth[g] * triangleSample[g], cutoffPitch[g]),
                            pitch[g], recompute[g]);
        }
        // Lanes with filter FM settle on every sample anyway.
        if constexpr (kFm)
            settle(pitch, recompute);

#pragma GCC unroll 8
        for (int g = 0; g < N; ++g)
        {
            // The filter's sample, as the scalar filter takes it.
            const D in = s[g];
            const D known = ((A[0][g] * G[g] + A[1][g]) * G[g] + A[2][g]) * G[g] + A[3][g] + d[g] * offsetWeight[g];
            const D ofSaturated = ((B[0][g] * G[g] + B[1][g]) * G[g] + B[2][g]) * G[g] + B[3][g];
            const D y = (G4[g] * in + known) * predictorScale[g] + (ofSaturated * predictorScale[g]) * saturated[g];
            const D next = saturate(y);
            const D s1 = A[0][g] + B[0][g] * saturated[g] + d[g];
            const D s2 = A[1][g] + B[1][g] * saturated[g] + d[g];
            const D s3 = A[2][g] + B[2][g] * saturated[g] + d[g];
            const D s4 = A[3][g] + B[3][g] * saturated[g] + d[g];
            d[g] = -d[g];
            const D t1 = s1 + G[g] * in;
            const D t2 = s2 + G[g] * t1;
            const D t3 = s3 + G[g] * t2;
            A[0][g] = GQ[g] * in - H[g] * s1;
            A[1][g] = GQ[g] * t1 - H[g] * s2;
            A[2][g] = GQ[g] * t2 - H[g] * s3;
            A[3][g] = GQ[g] * t3 - H[g] * s4;
            for (int k = 0; k < 4; ++k)
                B[k][g] = gos[k][g];
            saturated[g] = next;
            const D filtered = y * compensation[g];

            D lev = level[g];
            if constexpr (!kHeld)
            {
                // Amplifier envelope: each lane takes its own stage's branch.
                const D st = state[g];
                const M active = st != zero + static_cast<double>(ADSR::kIdle);
                const M ramping = active & ~done[g];
                const D ramped = select(ramping, remaining[g] - step[g], remaining[g]);
                const M below = ramped < zero;
                const M running = ramping & ~below;
                M dn = done[g] | (ramping & below);
                D rem = ramped;
                D stp = step[g];
                D nextState = st;

                const M attack = st == zero + static_cast<double>(ADSR::kAttack);
                const M attackEnds = attack & ~running;
                lev = select(attack & running, 1.0 - rem, lev);
                lev = select(attackEnds, one, lev);
                rem = select(attackEnds, one, rem);
                stp = select(attackEnds, decayStep[g], stp);
                dn = dn & ~attackEnds;
                nextState = select(attackEnds, zero + static_cast<double>(ADSR::kDecay), nextState);

                const M decay = st == zero + static_cast<double>(ADSR::kDecay);
                const M held = sustain[g] > rem;
                dn = dn | (decay & held);
                lev = select(decay, select(held, sustain[g], rem), lev);

                const M release = st == zero + static_cast<double>(ADSR::kRelease);
                const M toTail = release & (lev < kTailLevel);
                const M releaseRuns = release & ~toTail & running;
                const M releaseEnds = release & ~toTail & ~running;
                rem = select(toTail, lev * 10.0, rem);
                stp = select(toTail, releaseStep[g], stp);
                dn = dn & ~toTail;
                nextState = select(toTail, zero + static_cast<double>(ADSR::kTail), nextState);
                lev = select(releaseRuns, rem, lev);

                const M tail = st == zero + static_cast<double>(ADSR::kTail);
                const D r2 = rem * rem;
                const D r4 = r2 * r2;
                lev = select(tail & running, kTailLevel * (r4 * r4), lev);
                const M ends = releaseEnds | (tail & ~running);
                nextState = select(ends, zero + static_cast<double>(ADSR::kIdle), nextState);
                dn = dn | ends;
                lev = select(ends, zero, lev);
                rem = select(ends, zero, rem);
                stp = select(ends, zero, stp);
                state[g] = nextState;
                done[g] = dn;
                level[g] = lev;
                remaining[g] = rem;
                step[g] = stp;
            }
            // Each voice's samples side by side, for the mix that follows.
            const D sample = filtered * lev * ampGain[g];
            for (int k = 0; k < W; ++k)
                out[(base + g * W + k) * VoiceLanes::kMaxSamples + i] = sample[k];
        }
    }

#pragma GCC unroll 8
    for (int g = 0; g < N; ++g)
    {
        const int o = base + g * W;
        storeFrom(b.phase + o, phase[g]);
        storeFrom(b.triangleSample + o, triangleSample[g]);
        storeFrom(b.lastPitch + o, lastPitch[g]);
        storeFrom(b.K + o, K[g]);
        storeFrom(b.G + o, G[g]);
        for (int k = 0; k < 4; ++k)
        {
            storeFrom(b.A[k] + o, A[k][g]);
            storeFrom(b.B[k] + o, B[k][g]);
        }
        storeFrom(b.saturated + o, saturated[g]);
        storeFrom(b.d + o, d[g]);
        storeFrom(b.level + o, level[g]);
        storeFrom(b.remaining + o, remaining[g]);
        storeFrom(b.step + o, step[g]);
        storeFrom(b.state + o, state[g]);
        storeFrom(b.done + o, done[g]);
    }
}

using Kernel = void (*)(VoiceLanes::Block&, const double*, int, double*);

// Each instruction set's kernels for the cases that hold through a span:
// filter FM in any lane, noise in any lane, every envelope sustaining.
#define LANES_VARIANTS(entry)                                                                            \
    {                                                                                                    \
        &entry<false, false, false>, &entry<false, false, true>, &entry<false, true, false>,             \
            &entry<false, true, true>, &entry<true, false, false>, &entry<true, false, true>,            \
            &entry<true, true, false>, &entry<true, true, true>                                          \
    }

// Voices one at a time through the scalar code, inlined into each entry.
LANES_INLINE void eachVoice(Voice* const* voices, int count, const double* noise, int n, double* out)
{
    for (int k = 0; k < count; ++k)
        voices[k]->renderInline(noise, n, out + k * VoiceLanes::kMaxSamples);
}

// The vector unit every processor of an architecture has (SSE2 on x86-64,
// Advanced SIMD on 64-bit ARM), so no target attribute: two doubles per
// register. Two registers per sample keep the filter loops overlapping
// without spilling the lanes' state, so the eight lanes go in two passes.
// ARM's 32 registers do not change that: four per sample move 1.5 to 1.9
// times as much lane state through the stack as two (the compiler's code,
// counted per sample of eight lanes).
template <bool F, bool Z, bool H>
void renderTwoDoubles(VoiceLanes::Block& b, const double* noise, int n, double* out)
{
    kernel<2, 2, F, Z, H>(b, 0, noise, n, out);
    kernel<2, 2, F, Z, H>(b, 4, noise, n, out);
}

#if defined(__x86_64__) || defined(__i386__)
#define VELMORA_X86 1
__attribute__((target("avx2"))) void eachVoiceAvx2(Voice* const* voices, int count, const double* noise, int n,
                                                   double* out)
{
    eachVoice(voices, count, noise, n, out);
}
// AVX-512 with its 256-bit forms (VL), which every AVX-512 processor but the
// first Xeon Phi has: the four-lane kernel and the scalar code then reach all
// 32 registers.
__attribute__((target("avx512f,avx512vl"))) void eachVoiceAvx512(Voice* const* voices, int count,
                                                                 const double* noise, int n, double* out)
{
    eachVoice(voices, count, noise, n, out);
}
template <bool F, bool Z, bool H>
__attribute__((target("avx2"))) void renderAvx2(VoiceLanes::Block& b, const double* noise, int n, double* out)
{
    kernel<4, 2, F, Z, H>(b, 0, noise, n, out);
}
template <bool F, bool Z, bool H>
__attribute__((target("avx512f,avx512vl"))) void renderAvx512(VoiceLanes::Block& b, const double* noise, int n,
                                                              double* out)
{
    // Filter FM settles coefficients on every sample, a chain that one
    // register of eight lanes leaves waiting: two of four overlap better.
    if constexpr (F)
        kernel<4, 2, F, Z, H>(b, 0, noise, n, out);
    else
        kernel<8, 1, F, Z, H>(b, 0, noise, n, out);
}
const Kernel kKernels[3][8] = { LANES_VARIANTS(renderTwoDoubles), LANES_VARIANTS(renderAvx2),
                                LANES_VARIANTS(renderAvx512) };
#elif defined(__aarch64__)
#define VELMORA_ARM64 1
const Kernel kKernels[1][8] = { LANES_VARIANTS(renderTwoDoubles) };
#endif

// Silent oscillators read here: as long as a table, all zeros.
const double kSilentTable[VCO::kTableLength] = {};

// VELMORA_SIMD when it names a path this processor has, else the best;
// what was refused is kept for a message.
VoiceLanes::Path pick(std::string& refused)
{
#ifdef VELMORA_X86
    __builtin_cpu_init(); // the processor's features may be read before main
#endif
    const char* wanted = std::getenv("VELMORA_SIMD");
    if (wanted == nullptr || *wanted == '\0')
        return VoiceLanes::best();
    VoiceLanes::Path path;
    if (!VoiceLanes::parse(wanted, path))
        refused = std::string("VELMORA_SIMD=") + wanted + " is not one of " + VoiceLanes::names();
    else if (!VoiceLanes::isAvailable(path))
        refused = std::string("VELMORA_SIMD=") + wanted + ": this processor lacks it";
    else
        return path;
    return VoiceLanes::best();
}

struct Choice
{
    std::string refused;
    std::atomic<VoiceLanes::Path> path { pick(refused) };
};

// Chosen when the library loads, so the audio thread only reads it.
Choice& choice()
{
    static Choice chosen;
    return chosen;
}

// Made before anything plays.
[[maybe_unused]] const bool kChosenAtLoad = (choice(), true);
} // namespace

const char* VoiceLanes::name(Path path)
{
    switch (path)
    {
    case Path::kSse2: return "sse2";
    case Path::kAvx2: return "avx2";
    case Path::kAvx512: return "avx512";
    case Path::kNeon: return "neon";
    default: return "scalar";
    }
}

bool VoiceLanes::parse(const char* text, Path& path)
{
    for (int k = 0; k < kNumPaths; ++k)
        if (std::strcmp(text, name(static_cast<Path>(k))) == 0)
        {
            path = static_cast<Path>(k);
            return true;
        }
    return false;
}

bool VoiceLanes::isAvailable(Path path)
{
#ifdef VELMORA_X86
    switch (path)
    {
    case Path::kScalar:
    case Path::kSse2: return true;
    case Path::kAvx2: return __builtin_cpu_supports("avx2");
    case Path::kAvx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    default: return false;
    }
#elif defined(VELMORA_ARM64)
    return path == Path::kScalar || path == Path::kNeon;
#else
    return path == Path::kScalar;
#endif
}

const char* VoiceLanes::names()
{
#if defined(VELMORA_X86)
    return "scalar, sse2, avx2, avx512";
#elif defined(VELMORA_ARM64)
    return "scalar, neon";
#else
    return "scalar";
#endif
}

VoiceLanes::Path VoiceLanes::best()
{
    for (const Path path : { Path::kAvx512, Path::kAvx2, Path::kSse2, Path::kNeon })
        if (isAvailable(path))
            return path;
    return Path::kScalar;
}

VoiceLanes::Path VoiceLanes::active()
{
    return choice().path.load(std::memory_order_relaxed);
}

bool VoiceLanes::setActive(Path path)
{
    if (!isAvailable(path))
        return false;
    choice().path.store(path, std::memory_order_relaxed);
    return true;
}

const char* VoiceLanes::refusal()
{
    return choice().refused.c_str();
}

void VoiceLanes::load(Block& b, Voice* const* voices, int count, unsigned alone)
{
    int first = 0;
    while ((alone >> first) & 1u)
        ++first;
    for (int k = 0; k < kLanes; ++k)
    {
        // Lanes beyond the voices, and those of voices rendering alone,
        // repeat the first laned voice; their samples are not used.
        const Voice& v = *voices[k < count && !((alone >> k) & 1u) ? k : first];
        const VCO& o = v.vco;
        b.phase[k] = o.phase;
        b.pulseOffset[k] = o.pulseOffset;
        b.increment[k] = o.increment;
        const bool silent = o.sawTable == nullptr;
        b.silent[k] = silent ? -1 : 0;
        b.sawTable[k] = silent ? kSilentTable : o.sawTable;
        b.triTable[k] = silent ? kSilentTable : o.triTable;
        b.sawOn[k] = o.sawOn ? -1 : 0;
        b.triOn[k] = o.triOn ? -1 : 0;
        b.pulseOn[k] = o.pulseOn ? -1 : 0;
        b.outputGain[k] = o.outputGain;
        b.triangleSample[k] = o.triangleSample;

        b.noiseMix[k] = v.noiseMix;
        b.cutoffPitch[k] = v.cutoffPitch;
        b.filterFmDepth[k] = v.filterFmDepth;
        b.ampGain[k] = v.ampGain;

        const VCF& f = v.vcf;
        b.byPitch[k] = f.byPitch;
        b.resonance[k] = f.resonance;
        b.compensation[k] = f.compensation;
        b.lastPitch[k] = f.lastPitch;
        b.K[k] = f.K;
        b.G[k] = f.G;
        for (int s = 0; s < 4; ++s)
        {
            b.A[s][k] = f.A[s];
            b.B[s][k] = f.B[s];
        }
        b.saturated[k] = f.saturated;
        b.d[k] = f.d;

        const ADSR& e = v.ampEnv;
        b.level[k] = e.level;
        b.remaining[k] = e.remaining;
        b.step[k] = e.step;
        b.sustain[k] = e.sustain;
        b.decayStep[k] = e.stepFor(e.decayCode);
        b.releaseStep[k] = e.stepFor(e.releaseCode);
        b.state[k] = e.state;
        b.done[k] = e.done ? -1 : 0;
    }
}

void VoiceLanes::store(const Block& b, Voice* const* voices, int count, unsigned alone)
{
    for (int k = 0; k < count; ++k)
    {
        if ((alone >> k) & 1u)
            continue;
        Voice& v = *voices[k];
        VCO& o = v.vco;
        o.phase = b.phase[k];
        o.triangleSample = b.triangleSample[k];

        VCF& f = v.vcf;
        f.lastPitch = b.lastPitch[k];
        f.K = b.K[k];
        f.G = b.G[k];
        // The rest of the coefficients follows from K and G as the filter makes them.
        f.deriveCoefficients();
        for (int s = 0; s < 4; ++s)
        {
            f.A[s] = b.A[s][k];
            f.B[s] = b.B[s][k];
        }
        f.saturated = b.saturated[k];
        f.d = b.d[k];

        ADSR& e = v.ampEnv;
        e.level = b.level[k];
        e.remaining = b.remaining[k];
        e.step = b.step[k];
        e.state = static_cast<int>(b.state[k]);
        e.done = b.done[k] != 0;
    }
}

void VoiceLanes::render(Path path, Voice* const* voices, int count, const double* noise, int n, double* out)
{
#if !defined(VELMORA_X86) && !defined(VELMORA_ARM64)
    // No vector path elsewhere: the scalar voices.
    renderEach(path, voices, count, noise, n, out);
#else
    // A filter kicked into resonance starts with 32 samples of its own; such
    // a voice renders alone, into its lane's column, after the others.
    unsigned alone = 0;
    for (int k = 0; k < count; ++k)
        if (voices[k]->vcf.isKickPending())
            alone |= 1u << k;
    if (alone != (1u << count) - 1u)
    {
        Block block;
        load(block, voices, count, alone);
        bool fm = false, noisy = false, held = true;
        for (int k = 0; k < kLanes; ++k)
        {
            fm = fm || block.filterFmDepth[k] > 0.0;
            noisy = noisy || block.noiseMix[k] > 0.0;
            held = held && block.state[k] == ADSR::kDecay && block.done[k] != 0;
        }
        const int variant = (fm ? 4 : 0) + (noisy ? 2 : 0) + (held ? 1 : 0);
#if defined(VELMORA_X86)
        const int set = path == Path::kAvx512 ? 2 : path == Path::kAvx2 ? 1 : 0;
#else
        const int set = 0;
#endif
        kKernels[set][variant](block, noise, n, out);
        store(block, voices, count, alone);
    }
    for (int k = 0; k < count; ++k)
        if ((alone >> k) & 1u)
            renderEach(path, voices + k, 1, noise, n, out + k * kMaxSamples);
#endif
}

void VoiceLanes::renderEach(Path path, Voice* const* voices, int count, const double* noise, int n, double* out)
{
#ifdef VELMORA_X86
    if (path == Path::kAvx512)
        return eachVoiceAvx512(voices, count, noise, n, out);
    if (path == Path::kAvx2)
        return eachVoiceAvx2(voices, count, noise, n, out);
#else
    (void)path;
#endif
    eachVoice(voices, count, noise, n, out);
}
