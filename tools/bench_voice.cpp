// Benchmarks of the voice engine: the cost of sounding voices inside the real
// processing loop, against a reference loop that does only the per-sample
// arithmetic of a voice as straight-line code (the practical floor), and the
// cost of constructing an instance. Run by hand; never a test.

#include "instrument/velmora.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

enum Patch
{
    kSawOpen,      // sawtooth through the open filter
    kPulseSweep,   // pulse with LFO pulse-width modulation and a resonant filter sweep
    kAllNoiseFm,   // all three waveforms with noise and filter FM
};

const char* const kPatchNames[] = { "saw_open", "pulse_pwm_sweep", "all_noise_fm" };

// Values as the parameter handling maps them for the voice.
void applyPatch(Voice& voice, LFO& lfo, Patch patch)
{
    auto byte = [](int v) { return v / 255.0; };
    voice.setParam(Voice::kCoarse, 0.0);
    voice.setParam(Voice::kAmpEnvAttack, 0x10);
    voice.setParam(Voice::kAmpEnvDecay, 0x40);
    voice.setParam(Voice::kAmpEnvSustain, 1.0);
    voice.setParam(Voice::kAmpEnvRelease, 0x40);
    voice.setParam(Voice::kVoiceVolume, 1.0);
    voice.setParam(Voice::kKeyTrack, 12 * 128.0);

    switch (patch)
    {
    case kSawOpen:
        voice.setParam(Voice::kSawtooth, 1.0);
        voice.setParam(Voice::kCutoff, 88 * 128.0);
        voice.setParam(Voice::kResonance, 0.0);
        break;
    case kPulseSweep:
        voice.setParam(Voice::kSawtooth, 0.0);
        voice.setParam(Voice::kPulse, 1.0);
        voice.setParam(Voice::kPulseWidth, 0.5);
        voice.setParam(Voice::kLfoToPw, 1.0);
        voice.setParam(Voice::kCutoff, byte(70) * 88 * 128);
        voice.setParam(Voice::kResonance, byte(150) * 63 / 42);
        voice.setParam(Voice::kFilterEnvAmount, byte(200) * 8 * 12 * 128);
        voice.setParam(Voice::kFilterEnvAttack, 0x30);
        voice.setParam(Voice::kFilterEnvDecay, 0x70);
        voice.setParam(Voice::kFilterEnvSustain, 0.3);
        voice.setParam(Voice::kLfoToFilter, 1.0);
        lfo.setRateCode(0x60);
        lfo.setBaseAmount(byte(180));
        break;
    case kAllNoiseFm:
        voice.setParam(Voice::kSawtooth, 1.0);
        voice.setParam(Voice::kTriangle, 1.0);
        voice.setParam(Voice::kPulse, 1.0);
        voice.setParam(Voice::kPulseWidth, 0.3);
        voice.setParam(Voice::kNoiseMix, 0.3);
        voice.setParam(Voice::kOscModAmount, byte(120) * 31 * 128);
        voice.setParam(Voice::kCutoff, byte(128) * 88 * 128);
        voice.setParam(Voice::kResonance, byte(80) * 63 / 42);
        break;
    }
}

std::unique_ptr<Velmora> makeInstrument(Patch patch, int sounding)
{
    auto synth = std::make_unique<Velmora>();
    // The patches are defined from the parameters' defaults, not from the
    // initial bank's first program.
    for (int index = 0; index < synth->NParams(); ++index)
        synth->setParamValue(index, synth->GetParam(index)->GetDefault());
    synth->SetSampleRate(kRate);
    synth->SetBlockSize(kBlock);
    synth->OnReset();

    for (int v = 0; v < Velmora::kNumVoices; ++v)
        applyPatch(synth->getVoice(v), synth->getTrackState(synth->getVoice(v).getTrack()).lfo, patch);
    for (int v = 0; v < sounding; ++v)
    {
        VoiceData note;
        note.track = static_cast<std::uint8_t>(synth->getVoice(v).getTrack());
        note.note = 36 + (v * 7) % 48;
        note.velocity = 100;
        synth->getVoice(v).setNoteOn(note, v, 0);
    }
    return synth;
}

// Times the instrument's blocks.
void runBlocks(benchmark::State& state, Velmora& synth)
{
    std::vector<double> buffer(static_cast<size_t>(Velmora::kNumOutputs * kBlock));
    double* channels[Velmora::kNumOutputs];
    for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        channels[ch] = buffer.data() + ch * kBlock;
    for (auto _ : state)
    {
        synth.ProcessBlock(nullptr, channels, kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_Voices(benchmark::State& state)
{
    const auto patch = static_cast<Patch>(state.range(0));
    const int sounding = static_cast<int>(state.range(1));
    auto synth = makeInstrument(patch, sounding);
    runBlocks(state, *synth);
    state.SetLabel(kPatchNames[patch]);

    int stillSounding = 0;
    for (int v = 0; v < Velmora::kNumVoices; ++v)
        stillSounding += synth->getVoice(v).isSounding() ? 1 : 0;
    state.counters["sounding"] = stillSounding;
}
BENCHMARK(BM_Voices)
    ->ArgsProduct({ { kSawOpen, kPulseSweep, kAllNoiseFm }, { 0, 1, 96 } })
    ->Unit(benchmark::kMicrosecond);

// A silent instance as the plug-in runs it: silent outputs left to the
// adapter, which clears the host's buffers itself.
void BM_IdleAsThePlugInRunsIt(benchmark::State& state)
{
    auto synth = makeInstrument(kSawOpen, 0);
    synth->setSkipSilentOutputs(true);
    runBlocks(state, *synth);
}
BENCHMARK(BM_IdleAsThePlugInRunsIt)->Unit(benchmark::kMicrosecond);

// The per-sample arithmetic of 96 voices with nothing around it: table read
// and phase step, noise mix, the filter's inner step, the amplifier level.
void BM_ReferenceLoop(benchmark::State& state)
{
    constexpr int kVoices = 96;
    constexpr std::uint32_t kPhaseMask = (1u << 28) - 1;
    std::vector<double> saw(4096);
    for (int j = 0; j < 4096; ++j)
        saw[static_cast<size_t>(j)] = 0.5 * std::sin(j * 2.0 * M_PI / 4096.0);

    struct V
    {
        std::uint32_t phase, increment;
        double noiseMix, s1, s2, s3, s4, G, H, K, G4, scale, compensation, level, gain;
    };
    std::array<V, kVoices> voices {};
    for (int v = 0; v < kVoices; ++v)
    {
        const double w = 2.0 * M_PI * (200.0 + 10 * v) / kRate;
        const double o = 1.0 / (2.0 + w);
        const double G = w * o;
        voices[static_cast<size_t>(v)] = { static_cast<std::uint32_t>(v * 1000),
                                           static_cast<std::uint32_t>((110.0 + v) * (1 << 28) / kRate),
                                           0.2, 0, 0, 0, 0, G, (w - 2.0) * o, 2.0, G * G * G * G,
                                           1.0 / (2.0 * G * G * G * G + 1.0), 1.5, 0.8, 1.0 };
    }

    std::vector<double> out(kBlock * 2);
    std::uint32_t seed = 1;
    double d = 1e-13;
    for (auto _ : state)
    {
        for (int n = 0; n < kBlock; ++n)
        {
            seed *= 16807u;
            const double noise = static_cast<std::int32_t>(seed) * 4.6566129e-10;
            double left = 0.0, right = 0.0;
            for (auto& v : voices)
            {
                double s = saw[v.phase >> 16];
                v.phase = (v.phase + v.increment) & kPhaseMask;
                s = s * (1.0 - v.noiseMix) + noise * v.noiseMix;

                v.s1 += d; v.s2 += d; v.s3 += d; v.s4 += d;
                const double S = v.s4 + v.G * (v.s3 + v.G * (v.s2 + v.G * v.s1));
                const double y = (v.G4 * s + S) * v.scale;
                double t = 0.2 * y;
                t = t < -3.0 ? -3.0 : (t > 3.0 ? 3.0 : t);
                const double sat = 5.0 * t * (t * t + 27.0) / (9.0 * t * t + 27.0);
                const double u = s - v.K * sat;
                const double a = v.G * u; const double y1 = v.s1 + a; v.s1 = a - v.H * y1;
                const double b = v.G * y1; const double y2 = v.s2 + b; v.s2 = b - v.H * y2;
                const double c = v.G * y2; const double y3 = v.s3 + c; v.s3 = c - v.H * y3;
                const double e = v.G * y3; const double y4 = v.s4 + e; v.s4 = e - v.H * y4;
                (void) y4;

                const double sample = y * v.compensation * v.level * v.gain;
                left += sample * 0.7071;
                right += sample * 0.7071;
            }
            d = -d;
            out[static_cast<size_t>(2 * n)] = left;
            out[static_cast<size_t>(2 * n + 1)] = right;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMicrosecond);

void BM_LaterInstanceConstruction(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto synth = std::make_unique<Velmora>();
        synth->SetSampleRate(kRate);
        synth->OnReset();
        benchmark::DoNotOptimize(synth.get());
    }
}
BENCHMARK(BM_LaterInstanceConstruction)->Unit(benchmark::kMillisecond);

// Collects each run's time per iteration for the summary.
class Collector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            nsPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime() * 1000.0; // us -> ns
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nsPerIteration;
};
} // namespace

int main(int argc, char** argv)
{
    // The first instance builds the shared tables; time it before anything
    // else in the process has.
    const auto start = std::chrono::steady_clock::now();
    {
        Velmora first;
        first.SetSampleRate(kRate);
        first.OnReset();
    }
    const double firstMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    auto perSample = [&](const std::string& name) {
        const auto it = collector.nsPerIteration.find(name);
        return it == collector.nsPerIteration.end() ? NAN : it->second / kBlock;
    };

    const double reference = perSample("BM_ReferenceLoop");
    const double idle = perSample("BM_IdleAsThePlugInRunsIt");
    std::printf("\nFirst instance construction (tables built): %.1f ms\n", firstMs);
    std::printf("Reference loop: %.2f ns per output sample for 96 voices, %.3f ns per voice-sample, "
                "%.2f%% of one core at 48 kHz\n",
                reference, reference / 96.0, reference * kRate / 1e7);
    std::printf("Idle instance as the plug-in runs it: %.2f ns per output sample, %.4f%% of one core at 48 kHz\n",
                idle, idle * kRate / 1e7);
    for (int patch = 0; patch < 3; ++patch)
    {
        const std::string base = "BM_Voices/" + std::to_string(patch) + "/";
        const double idle = perSample(base + "0");
        const double one = perSample(base + "1") - idle;
        const double all = perSample(base + "96");
        std::printf("%-16s one voice %.2f ns/sample (%.2fx its share of the reference loop); "
                    "96 voices %.1f ns/sample = %.2f%% of one core at 48 kHz, "
                    "%.2fx 96 single voices\n",
                    kPatchNames[patch], one, one / (reference / 96.0), all, all * kRate / 1e7,
                    (all - idle) / (96.0 * one));
    }
    benchmark::Shutdown();
    return 0;
}
