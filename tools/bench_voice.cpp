// Benchmarks of the voice engine: the cost of sounding voices inside the real
// processing loop, against a reference loop that does only the per-sample
// arithmetic of a voice as straight-line code (the practical floor), the
// cost of constructing an instance, and of loading a stored sequence. Run by
// hand; never a test.

#include "instrument/sequence.h"
#include "instrument/velmora.h"
#include "resources/factory_programs.h"
#include "tools/bench_patches.h"
#include "tools/bench_song.h"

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
using namespace bench;

constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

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
    // As the plug-in runs it: outputs that stay silent are left to the
    // adapter, which clears the host's buffers itself.
    synth->setSkipSilentOutputs(true);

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
    const auto path = static_cast<VoiceLanes::Path>(state.range(2));
    if (!VoiceLanes::setActive(path))
    {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    auto synth = makeInstrument(patch, sounding);
    runBlocks(state, *synth);
    state.SetLabel(std::string(kPatchNames[patch]) + " " + VoiceLanes::name(path));

    int stillSounding = 0;
    for (int v = 0; v < Velmora::kNumVoices; ++v)
        stillSounding += synth->getVoice(v).isSounding() ? 1 : 0;
    state.counters["sounding"] = stillSounding;
}
BENCHMARK(BM_Voices)
    ->ArgsProduct({ { kSawOpen, kPulseSweep, kAllNoiseFm }, { 0, 1, 96 }, { 0, 1, 2, 3 } })
    ->Unit(benchmark::kMicrosecond);

// The reference loops: straight-line scalar code over 96 voices, no classes,
// no branches for silence or control ticks.
constexpr int kReferenceVoices = 96;
constexpr std::uint32_t kReferencePhaseMask = (1u << 28) - 1;

struct ReferenceFilter
{
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;

    // The filter's inner step: the prediction from the states with the
    // offset d, the saturation, the four stages in series.
    double step(double x, double G, double H, double K, double G4, double scale, double d)
    {
        s1 += d; s2 += d; s3 += d; s4 += d;
        const double S = s4 + G * (s3 + G * (s2 + G * s1));
        const double y = (G4 * x + S) * scale;
        double t = 0.2 * y;
        t = t < -3.0 ? -3.0 : (t > 3.0 ? 3.0 : t);
        const double sat = 5.0 * t * (t * t + 27.0) / (9.0 * t * t + 27.0);
        const double u = x - K * sat;
        const double a = G * u; const double y1 = s1 + a; s1 = a - H * y1;
        const double b = G * y1; const double y2 = s2 + b; s2 = b - H * y2;
        const double c = G * y2; const double y3 = s3 + c; s3 = c - H * y3;
        const double e = G * y3; const double y4 = s4 + e; s4 = e - H * y4;
        (void) y4;
        return y;
    }
};

// Blocks of samples: the shared noise value, each voice's sample from
// voiceSample(voice, noise, d), the stereo sum. The benchmark's argument is
// how many of the voices run: 96, or one, whose filter's feedback loop then
// waits on itself every sample as a single voice's does.
template <typename Voice, typename VoiceSample>
void runReference(benchmark::State& state, std::array<Voice, kReferenceVoices>& voices, VoiceSample voiceSample)
{
    const auto running = static_cast<size_t>(state.range(0));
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
            for (size_t v = 0; v < running; ++v)
            {
                const double sample = voiceSample(voices[v], noise, d);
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

std::vector<double> referenceTable(double (*wave)(double))
{
    std::vector<double> table(4096);
    for (int j = 0; j < 4096; ++j)
        table[static_cast<size_t>(j)] = 0.5 * wave(j * 2.0 * M_PI / 4096.0);
    return table;
}

// The per-sample arithmetic of 96 voices with nothing around it: table read
// and phase step, noise mix, the filter's inner step, the amplifier level.
void BM_ReferenceLoop(benchmark::State& state)
{
    const std::vector<double> saw = referenceTable([](double x) { return std::sin(x); });
    struct V
    {
        std::uint32_t phase, increment;
        double noiseMix, G, H, K, G4, scale, compensation, level, gain;
        ReferenceFilter filter;
    };
    std::array<V, kReferenceVoices> voices {};
    for (int v = 0; v < kReferenceVoices; ++v)
    {
        const double w = 2.0 * M_PI * (200.0 + 10 * v) / kRate;
        const double o = 1.0 / (2.0 + w);
        const double G = w * o;
        voices[static_cast<size_t>(v)] = { static_cast<std::uint32_t>(v * 1000),
                                           static_cast<std::uint32_t>((110.0 + v) * (1 << 28) / kRate),
                                           0.2, G, (w - 2.0) * o, 2.0, G * G * G * G,
                                           1.0 / (2.0 * G * G * G * G + 1.0), 1.5, 0.8, 1.0, {} };
    }
    runReference(state, voices, [&](V& v, double noise, double d) {
        double s = saw[v.phase >> 16];
        v.phase = (v.phase + v.increment) & kReferencePhaseMask;
        s = s * (1.0 - v.noiseMix) + noise * v.noiseMix;
        const double y = v.filter.step(s, v.G, v.H, v.K, v.G4, v.scale, d);
        return y * v.compensation * v.level * v.gain;
    });
}
BENCHMARK(BM_ReferenceLoop)->Arg(kReferenceVoices)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same for the arithmetic the third patch adds per sample: three
// waveforms (the pulse as two sawtooth reads), and the filter's cutoff moved
// by the triangle every sample, so its coefficients (the stage gain and
// resonance scale from the pitch tables, the powers of the gain and the
// prediction scale, a division) are worked out every sample. Not a target
// of the voice: the floor of that patch.
void BM_ReferenceLoopFm(benchmark::State& state)
{
    constexpr int kPitches = 17281;
    const std::vector<double> saw = referenceTable([](double x) { return std::sin(x); });
    const std::vector<double> tri = referenceTable([](double x) { return std::cos(x); });
    std::vector<double> stageGain(kPitches), resoScale(kPitches);
    for (int i = 0; i < kPitches; ++i)
    {
        const double w = std::min(2.0 * M_PI * 8.1758 * std::pow(2.0, i / 1536.0) / kRate, 2.9);
        stageGain[static_cast<size_t>(i)] = w / (2.0 + w);
        resoScale[static_cast<size_t>(i)] = 4.0 - 0.1 * i / kPitches;
    }
    struct V
    {
        std::uint32_t phase, increment, pulseOffset;
        double noiseMix, cutoff, depth, resonance, compensation, level, gain;
        ReferenceFilter filter;
    };
    std::array<V, kReferenceVoices> voices {};
    for (int v = 0; v < kReferenceVoices; ++v)
        voices[static_cast<size_t>(v)] = { static_cast<std::uint32_t>(v * 1000),
                                           static_cast<std::uint32_t>((110.0 + v) * (1 << 28) / kRate),
                                           1u << 26, 0.3, 6000.0 + 20 * v, 1800.0, 0.5, 1.5, 0.8, 1.0, {} };
    runReference(state, voices, [&](V& v, double noise, double d) {
        const std::uint32_t j = v.phase >> 16;
        const std::uint32_t jp = ((v.phase + v.pulseOffset) & kReferencePhaseMask) >> 16;
        const double triangle = tri[j];
        double s = saw[j] + (saw[j] - saw[jp]) + triangle;
        v.phase = (v.phase + v.increment) & kReferencePhaseMask;
        s = s * (1.0 - v.noiseMix) + noise * v.noiseMix;

        const double pitch = v.cutoff + v.depth * triangle;
        const int i = std::min(std::max(static_cast<int>(pitch + 0.5), 0), kPitches - 1);
        const double G = stageGain[static_cast<size_t>(i)];
        const double K = resoScale[static_cast<size_t>(i)] * v.resonance;
        const double G2 = G * G;
        const double G4 = G2 * G2;
        const double y = v.filter.step(s, G, 2.0 * G - 1.0, K, G4, 1.0 / (K * G4 + 1.0), d);
        return y * v.compensation * v.level * v.gain;
    });
}
BENCHMARK(BM_ReferenceLoopFm)->Arg(kReferenceVoices)->Arg(1)->Unit(benchmark::kMicrosecond);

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

// Loading a stored sequence of 100,000 events all at one tick into a sequence
// that already has the storage, as a preset change on the audio thread does.
// Argument 0: stored as a sequence stores them (time order, the note-offs
// moved past their note-ons); 1: note-ons and note-offs interleaved, which
// loading has to put in order.
constexpr int kStoredEvents = 100000;

IByteChunk storedSequence(bool interleaved)
{
    Sequence sequence;
    for (int i = 0; i < kStoredEvents; ++i)
    {
        const bool on = interleaved ? i % 2 == 0 : i < kStoredEvents / 2;
        IMidiMsg msg;
        msg.mStatus = on ? 0x90 : 0x80;
        msg.mData1 = static_cast<std::uint8_t>((interleaved ? i / 2 : i) % 128);
        msg.mData2 = on ? 100 : 0;
        msg.mOffset = on || interleaved ? 0 : 1;
        sequence.append(msg);
    }
    IByteChunk chunk;
    sequence.serialize(chunk);
    return chunk;
}

void BM_SequenceLoad(benchmark::State& state)
{
    const IByteChunk chunk = storedSequence(state.range(0) != 0);
    Sequence sequence;
    sequence.unserialize(chunk, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(sequence.unserialize(chunk, 0));
    state.SetItemsProcessed(state.iterations() * kStoredEvents);
}
BENCHMARK(BM_SequenceLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The host benchmark's chords and song through the instrument alone (no
// host, no wrapper), with what its voices did: the voices sounding on
// average (releases included), how many of them the vector lanes took and
// how many the scalar code (up to three left over from the lanes), and the
// share of a core per sounding voice. Argument 0 is the song; n > 0 is n
// notes struck every second and held 0.8 s on track 1, playing the factory
// program of the second argument (the song's programs one at a time, to
// compare like with like).
constexpr int kWorkloadBlock = 512;

void BM_Workload(benchmark::State& state)
{
    const int notes = static_cast<int>(state.range(0));
    const int program = static_cast<int>(state.range(1));
    Velmora synth;
    synth.SetSampleRate(kSongRate);
    synth.SetBlockSize(kWorkloadBlock);
    synth.OnReset();
    synth.setSkipSilentOutputs(true);
    // Each track its own sound: with "Link Programs" on, every track would
    // take the last one set.
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        const bool on = notes == 0 || t == 0;
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackChannel),
                            notes == 0 ? t : on ? Velmora::kChannelAll : Velmora::kChannelOff);
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackMode), 1); // polyphonic
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackCycle), 0);
        const Program& sound = factoryPrograms()[static_cast<size_t>(notes == 0 ? kSong[t].program : program)];
        for (int d = 0; d < Velmora::kNumVoiceParams; ++d)
            synth.setParamValue(Velmora::voiceParam(t, d), d == Voice::kVoiceMode ? 0.0 : sound.params[static_cast<size_t>(d)]);
    }

    // The chords' events in a bar of one second, the song's in its own.
    std::vector<SongEvent> events;
    int bar = kSongBarSamples;
    if (notes == 0)
        events = songEvents();
    else
    {
        bar = kStrikePeriodSamples;
        for (int k = 0; k < notes; ++k)
        {
            events.push_back({ 0, 1, kChordNotes[k], true });
            events.push_back({ kHoldSamples, 1, kChordNotes[k], false });
        }
    }

    std::vector<double> buffer(static_cast<size_t>(Velmora::kNumOutputs * kWorkloadBlock));
    double* channels[Velmora::kNumOutputs];
    for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        channels[ch] = buffer.data() + ch * kWorkloadBlock;
    long long position = 0;
    auto play = [&] {
        const int phase = static_cast<int>(position % bar);
        for (const SongEvent& e : events)
        {
            const int at = (e.sample - phase + bar) % bar;
            if (at < kWorkloadBlock)
            {
                IMidiMsg msg;
                msg.mOffset = at;
                msg.mStatus = static_cast<std::uint8_t>((e.on ? 0x90 : 0x80) | (e.channel - 1));
                msg.mData1 = static_cast<std::uint8_t>(e.note);
                msg.mData2 = e.on ? 100 : 0;
                synth.ProcessMidiMsg(msg);
            }
        }
        synth.ProcessBlock(nullptr, channels, kWorkloadBlock);
        position += kWorkloadBlock;
    };
    // Two bars first, so that the voices' releases overlap as they will.
    for (int b = 0; b < 2 * bar / kWorkloadBlock; ++b)
        play();

    double sounding = 0.0, laned = 0.0, scalar = 0.0;
    long long blocks = 0;
    for (auto _ : state)
    {
        play();
        // Counted per block, as the spans of a block mostly see the same voices.
        int count = 0;
        for (int v = 0; v < Velmora::kNumVoices; ++v)
            count += synth.getVoice(v).isSounding() ? 1 : 0;
        int inLanes = 0;
        while (count - inLanes >= VoiceLanes::kMinVoices)
            inLanes += std::min(VoiceLanes::kLanes, count - inLanes);
        sounding += count;
        laned += inLanes;
        scalar += count - inLanes;
        ++blocks;
    }
    const double perBlock = 1.0 / static_cast<double>(std::max(1LL, blocks));
    state.counters["voices"] = sounding * perBlock;
    state.counters["in_lanes"] = laned * perBlock;
    state.counters["scalar"] = scalar * perBlock;
    state.SetLabel(notes == 0 ? "song" : std::to_string(notes) + " notes of program " + std::to_string(program));
    state.SetItemsProcessed(state.iterations() * kWorkloadBlock);
}
BENCHMARK(BM_Workload)
    ->Args({ 0, 0 })
    ->Args({ 6, 0 })
    ->Args({ 12, 0 })
    ->Args({ 6, 4 })
    ->Args({ 6, 50 })
    ->Args({ 6, 15 })
    ->Args({ 6, 39 })
    ->Args({ 6, 42 })
    ->Args({ 6, 78 })
    ->Unit(benchmark::kMicrosecond);

// Collects each run's time per iteration for the summary; with
// --benchmark_repetitions, the median of the repetitions.
class Collector : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
            {
                nsPerIteration[run.run_name.str()] = run.GetAdjustedRealTime() * 1000.0; // us -> ns
                counters[run.run_name.str()] = run.counters;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nsPerIteration;
    std::map<std::string, benchmark::UserCounters> counters;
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

    const double reference = perSample("BM_ReferenceLoop/96");
    const double referenceFm = perSample("BM_ReferenceLoopFm/96");
    const double referenceOne = perSample("BM_ReferenceLoop/1");
    const double referenceFmOne = perSample("BM_ReferenceLoopFm/1");
    const double idle = perSample("BM_Voices/0/0/" + std::to_string(static_cast<int>(VoiceLanes::best())));
    std::printf("\nFirst instance construction (tables built): %.1f ms\n", firstMs);
    std::printf("Reference loop: %.2f ns per output sample for 96 voices, %.3f ns per voice-sample, "
                "%.2f%% of one core at 48 kHz\n",
                reference, reference / 96.0, reference * kRate / 1e7);
    std::printf("Reference loop with the third patch's arithmetic (three waveforms, coefficients every sample): "
                "%.2f ns per output sample, %.3f ns per voice-sample, %.2f%% of one core at 48 kHz\n",
                referenceFm, referenceFm / 96.0, referenceFm * kRate / 1e7);
    std::printf("The same loops running one voice: %.2f ns per sample = %.2fx its share of the first loop; "
                "%.2f ns = %.2fx its share of the second\n",
                referenceOne, referenceOne / (reference / 96.0), referenceFmOne, referenceFmOne / (referenceFm / 96.0));
    std::printf("Idle instance: %.2f ns per output sample, %.4f%% of one core at 48 kHz\n",
                idle, idle * kRate / 1e7);
    std::printf("Voices on each path, against the straight-line scalar loop of the patch's own arithmetic "
                "(the second loop for %s, the first for the others):\n", kPatchNames[kAllNoiseFm]);
    for (int p = 0; p < VoiceLanes::kNumPaths; ++p)
    {
        const auto path = static_cast<VoiceLanes::Path>(p);
        if (!VoiceLanes::isAvailable(path))
        {
            std::printf("  %-7s skipped: this processor lacks it\n", VoiceLanes::name(path));
            continue;
        }
        for (int patch = 0; patch < 3; ++patch)
        {
            const std::string base = "BM_Voices/" + std::to_string(patch) + "/";
            const std::string suffix = "/" + std::to_string(p);
            const double none = perSample(base + "0" + suffix);
            const double one = perSample(base + "1" + suffix) - none;
            const double all = perSample(base + "96" + suffix);
            const double loop = patch == kAllNoiseFm ? referenceFm : reference;
            const double loopOne = patch == kAllNoiseFm ? referenceFmOne : referenceOne;
            std::printf("  %-7s %-16s one voice %.2f ns/sample = %.2fx its share of the loop (%.2fx the loop's "
                        "one voice); 96 voices %.1f ns/sample = %.2fx the loop, %.2f%% of one core at 48 kHz, "
                        "%.2fx 96 single voices\n",
                        VoiceLanes::name(path), kPatchNames[patch], one, one / (loop / 96.0), one / loopOne, all,
                        all / loop,
                        all * kRate / 1e7, (all - none) / (96.0 * one));
        }
    }
    auto milliseconds = [&](const std::string& name) {
        const auto it = collector.nsPerIteration.find(name);
        return it == collector.nsPerIteration.end() ? NAN : it->second / 1e6;
    };
    std::printf("Loading a stored sequence of %d events at one tick: %.2f ms as stored, %.2f ms interleaved\n",
                kStoredEvents, milliseconds("BM_SequenceLoad/0"), milliseconds("BM_SequenceLoad/1"));
    std::printf("The host benchmark's workloads through the instrument alone (%s path), %% of one core per "
                "sounding voice:\n", VoiceLanes::name(VoiceLanes::active()));
    for (const auto& [name, counters] : collector.counters)
    {
        if (name.rfind("BM_Workload/", 0) != 0 || counters.count("voices") == 0)
            continue;
        const double voices = counters.at("voices");
        const double share = collector.nsPerIteration[name] / (kWorkloadBlock / kSongRate * 1e9) * 100.0;
        std::printf("  %-18s %5.2f voices (%.2f in lanes, %.2f scalar): %.4f%% per voice, %.3f%% in all\n",
                    name.substr(12).c_str(), voices, counters.at("in_lanes").value, counters.at("scalar").value,
                    share / voices, share);
    }
    benchmark::Shutdown();
    return 0;
}
