// Plays one fixed MIDI workload through plug-ins loaded by their real format
// code (JUCE's VST 3 and LV2 hosting, a DSSI host of our own for amsynth,
// which JUCE cannot load) and reports the processing thread's CPU
// time per second of audio for each, side by side in one run, as a ratio to
// Velmora's VST 3. Run by hand; never a test.

#include "instrument/velmora.h"
#include "resources/factory_programs.h"
#include "tools/bench_song.h"
#include "tools/dssi_synth.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

// The sequencer event macros DSSI's events are made with (no libasound needed).
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace bench;

constexpr double kRate = kSongRate;
constexpr int kBlock = 512;
constexpr juce::uint8 kVelocity = 100;
constexpr int kMidiChannel = 1;
// Below this the plug-in counts as silent: its figures would flatter it.
constexpr float kSilentPeak = 1.0e-5f; // -100 dBFS
constexpr double kPeakSeconds = 2.0;

const char* const kSynthv1Uri = "http://synthv1.sourceforge.net/lv2";
const char* const kAmsynthDssi = "/usr/lib/dssi/amsynth_dssi.so";

constexpr int kNumTracks = Velmora::kNumTracks;
// Velmora's voices: the pool's, and each track's own that unison stacks.
constexpr int kPoolVoices = 90;
constexpr int kTrackVoices = 6;


struct Workload
{
    const char* name;
    int notes;
    // Unison, notes held the whole run: track 1 polyphonic spreads each note
    // over six pool voices, track 2 monophonic stacks it over the six track
    // voices, so every voice of the instrument sounds.
    bool unison;
    // The six-track song (bench_song.h) instead of struck notes.
    bool song = false;
};

const Workload kWorkloads[] = {
    { "Idle, no notes (the fixed cost of an instance)", 0, false },
    { "Single Poly, 1 note struck every second", 1, false },
    { "Single Poly, 6 notes struck every second", 6, false },
    { "Single Poly, 12 notes struck every second", 12, false },
    { "Unison, 16 notes held (all 96 voices)", 16, true },
    { "Six tracks of a song, six factory programs on channels 1 to 6", 0, false, true },
};

// Voices counted as sounding through the workload. A struck note counts as
// its voices for the whole second (0.8 s held, then its release), so that
// costs per voice compare across workloads and plug-ins.
double velmoraVoices(const Workload& w)
{
    if (w.song)
        return songHeldNotes();
    return w.unison ? std::min(w.notes * kTrackVoices, kPoolVoices) + kTrackVoices : w.notes;
}
// The peers play each note with one voice (synthv1 both of its layers in it,
// amsynth both of its oscillators).
double peerVoices(const Workload& w) { return w.song ? songHeldNotes() : w.notes; }

double cpuSeconds(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Subject
{
    std::string name;
    bool isVelmora = false;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::string problem; // why it is not measured, or a warning
    double voices = 0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    long long position = 0; // samples played since the workload started
    std::vector<double> cpu;       // this thread, CPU s per audio s, one per repetition
    std::vector<double> offThread; // the rest of the process over the same spans
    float peak = 0.0f;
    std::vector<float> heard; // Velmora's outputs after the timing
};

void fillMidi(const Workload& w, long long start, juce::MidiBuffer& midi)
{
    midi.clear();
    if (w.song)
    {
        const int phase = static_cast<int>(start % kSongBarSamples);
        for (const SongEvent& e : songEvents())
        {
            const int at = (e.sample - phase + kSongBarSamples) % kSongBarSamples;
            if (at < kBlock)
                midi.addEvent(e.on ? juce::MidiMessage::noteOn(e.channel, e.note, kVelocity)
                                   : juce::MidiMessage::noteOff(e.channel, e.note),
                              at);
        }
        return;
    }
    auto addAll = [&](int offset, bool on) {
        for (int i = 0; i < w.notes; ++i)
            midi.addEvent(on ? juce::MidiMessage::noteOn(kMidiChannel, kChordNotes[i], kVelocity)
                             : juce::MidiMessage::noteOff(kMidiChannel, kChordNotes[i]),
                          offset);
    };
    if (w.unison)
    {
        if (start == 0)
            addAll(0, true);
        return;
    }
    const int phase = static_cast<int>(start % kStrikePeriodSamples);
    const int toStrike = (kStrikePeriodSamples - phase) % kStrikePeriodSamples;
    const int toRelease = (kHoldSamples - phase + kStrikePeriodSamples) % kStrikePeriodSamples;
    if (toRelease < kBlock)
        addAll(toRelease, false);
    if (toStrike < kBlock)
        addAll(toStrike, true);
}

void playBlock(Subject& s, const Workload& w)
{
    fillMidi(w, s.position, s.midi);
    s.buffer.clear();
    s.instance->processBlock(s.buffer, s.midi);
    s.position += kBlock;
}

// Processes a span of the workload; returns this thread's CPU seconds spent
// in processBlock and, through offThread, what the rest of the process spent
// meanwhile (work a plug-in hands to threads of its own). The thread's clock
// is a system call that costs about as much as a silent instrument's block,
// so it is read around the whole span, and the same span's own work (MIDI,
// clearing the buffer) measured without the plug-in is taken off.
double timedSpan(Subject& s, const Workload& w, int blocks, double& offThread)
{
    const long long start = s.position;
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int b = 0; b < blocks; ++b)
    {
        fillMidi(w, s.position, s.midi);
        s.buffer.clear();
        s.instance->processBlock(s.buffer, s.midi);
        s.position += kBlock;
    }
    const double thread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    offThread = std::max(0.0, (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - thread);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(s.buffer.getNumChannels(), s.buffer.getNumSamples());
    const double own0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int b = 0; b < blocks; ++b)
    {
        fillMidi(w, start + static_cast<long long>(b) * kBlock, midi);
        buffer.clear();
    }
    const double own = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - own0;
    return std::max(0.0, thread - own);
}

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormat& format,
                                                const juce::String& fileOrIdentifier,
                                                std::string& problem)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, fileOrIdentifier);
    if (types.isEmpty())
    {
        problem = "not found: " + fileOrIdentifier.toStdString();
        return nullptr;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], kRate, kBlock, error);
    if (instance == nullptr)
        problem = "not loaded: " + error.toStdString();
    return instance;
}

// Debian's amsynth through its DSSI interface (JUCE hosts neither DSSI nor
// VST 2, the formats Debian builds it in), behind JUCE's instance interface
// so that it plays the workloads as the other plug-ins do. The MIDI of each
// block becomes ALSA sequencer events, as a DSSI host passes them.
class DssiInstance : public juce::AudioPluginInstance
{
public:
    DssiInstance() : AudioPluginInstance(BusesProperties().withOutput("Out", juce::AudioChannelSet::stereo(), true)) {}

    // Loads the plug-in with the simplest patch it has to the workloads'
    // (patchNote says what still differs); false with the reason in problem.
    bool open(const std::string& path, std::string& problem)
    {
        return synth.open(path, kRate, problem, kBlock) && synth.setUpBasicPatch(patchNote);
    }
    const std::string& patch() const { return patchNote; }

    void fillInPluginDescription(juce::PluginDescription& d) const override { d.name = "amsynth"; }
    const juce::String getName() const override { return "amsynth"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        unsigned long count = 0;
        for (const auto m : midi)
        {
            if (count == events.size() || m.numBytes < 3)
                continue;
            snd_seq_event_t& e = events[count];
            e = {};
            const int channel = m.data[0] & 0x0F;
            const int kind = m.data[0] & 0xF0;
            if (kind == 0x90 && m.data[2] > 0)
                snd_seq_ev_set_noteon(&e, channel, m.data[1], m.data[2]);
            else if (kind == 0x80 || kind == 0x90)
                snd_seq_ev_set_noteoff(&e, channel, m.data[1], 0);
            else
                continue;
            e.time.tick = static_cast<snd_seq_tick_time_t>(m.samplePosition);
            ++count;
        }
        const int frames = buffer.getNumSamples();
        synth.process(events.data(), count, static_cast<unsigned long>(frames));
        for (int ch = 0; ch < buffer.getNumChannels() && ch < synth.outputCount(); ++ch)
            buffer.copyFrom(ch, 0, synth.output(ch), frames);
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    DssiSynth synth;
    std::string patchNote;
    std::array<snd_seq_event_t, 256> events {};
};

// Sets Velmora's tracks through its parameters, as a host would, and reads
// them back by value; returns what did not take. Values are plain numbers as
// the instrument has them. A host names an integer as a point from 0 to 1:
// a VST 3 takes the nearest integer, JUCE's LV2 host cuts its port's value
// down to one, so a quarter step above the integer names it in both, and
// both formats play the same sound.
std::string configureVelmora(Subject& s, const Workload& w)
{
    auto& p = *s.instance;
    const auto& all = p.getParameters();
    int first = 0;
    while (first < all.size() && all[first]->getName(64) != "Master Tune")
        ++first;
    if (first + Velmora::kNumParams > all.size())
        return "parameters not found";

    struct Setting
    {
        int index; // the instrument's
        double value;
    };
    // "Link Programs" off first: while it is on, a sound set on one track
    // is copied to the others, and the song's six tracks would all end with
    // the last one's sound.
    std::vector<Setting> settings { { Velmora::kLinkPrograms, 0.0 } };
    for (int t = 0; t < kNumTracks; ++t)
    {
        const bool on = w.song || t == 0 || w.unison;
        const int channel = w.song ? t : on ? Velmora::kChannelAll : Velmora::kChannelOff;
        settings.push_back({ Velmora::trackParam(t, Velmora::kTrackChannel), static_cast<double>(channel) });
        // Polyphonic, but track 2 monophonic in unison (its six voices stack).
        const bool poly = w.song || t == 0 || !w.unison;
        settings.push_back({ Velmora::trackParam(t, Velmora::kTrackMode), poly ? 1.0 : 0.0 });
        settings.push_back({ Velmora::trackParam(t, Velmora::kTrackCycle), 0.0 });
        if (w.song)
        {
            // The track plays its factory program's sound, one voice a note.
            const Program& program = factoryPrograms()[static_cast<size_t>(kSong[t].program)];
            for (int d = 0; d < Velmora::kNumVoiceParams; ++d)
                settings.push_back({ Velmora::voiceParam(t, d),
                                     d == Voice::kVoiceMode ? 0.0 : program.params[static_cast<size_t>(d)] });
        }
        else
        {
            settings.push_back({ Velmora::voiceParam(t, Voice::kVoiceMode), w.unison ? 1.0 : 0.0 });
        }
    }

    const Velmora core;
    for (const auto& setting : settings)
    {
        const IParam& param = *core.GetParam(setting.index);
        double point = param.ToNormalized(setting.value);
        if (param.Type() != IParam::kTypeDouble && param.GetRange() > 0.0)
            point = std::min(1.0, point + 0.25 / param.GetRange());
        all[first + setting.index]->setValueNotifyingHost(static_cast<float>(point));
    }

    // The changes reach the instrument with the next blocks.
    juce::MidiBuffer none;
    for (int b = 0; b < 4; ++b)
    {
        s.buffer.clear();
        p.processBlock(s.buffer, none);
    }

    std::string wrong;
    for (const auto& setting : settings)
    {
        const IParam& param = *core.GetParam(setting.index);
        auto* hosted = all[first + setting.index];
        const double read = param.GetMin() + hosted->getValue() * param.GetRange();
        const double tolerance = param.Type() == IParam::kTypeDouble ? 1.0e-4 * param.GetRange() : 0.5;
        if (!(std::abs(read - setting.value) < tolerance))
            wrong += " " + hosted->getName(64).toStdString() + "=" + std::to_string(read) + " (not "
                     + std::to_string(setting.value) + ")";
    }
    return wrong.empty() ? std::string() : "settings did not take:" + wrong;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Options
{
    double seconds = 20.0;
    double warmup = 2.0;
    int repetitions = 5;
    int workload = 0; // 1-based; 0 for all
};

constexpr const char* kUsage =
    "usage: velmora_bench_hosts [--seconds S] [--warmup S] [--repetitions N]\n"
    "  --seconds S       audio timed per repetition (default 20)\n"
    "  --warmup S        audio played before timing (default 2)\n"
    "  --repetitions N   timed spans per plug-in; the median is reported (default 5)\n"
    "  --workload K      only the K-th workload (1 is idle), for profiling\n";

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        char* end = nullptr;
        const double value = std::strtod(argv[++i], &end);
        if (end == nullptr || *end != '\0' || !std::isfinite(value))
            return false;
        if (arg == "--seconds" && value >= 1.0 && value <= 3600.0)
            options.seconds = value;
        else if (arg == "--warmup" && value >= 0.0 && value <= 600.0)
            options.warmup = value;
        else if (arg == "--repetitions" && value >= 1.0 && value <= 100.0)
            options.repetitions = static_cast<int>(value);
        else if (arg == "--workload" && value >= 1.0 && value <= std::size(kWorkloads) && value == std::floor(value))
            options.workload = static_cast<int>(value);
        else
            return false;
    }
    return true;
}

int runBenchmark(const Options& options, const juce::File& vst3Bundle, const juce::File& lv2Bundle)
{
    std::string amsynthPatch;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    // The built LV2 is found by its URI once the build folder is searched;
    // synthv1 is in the system's folder that LV2 hosts search by default.
    lv2.searchPathsForPlugins(juce::FileSearchPath(lv2Bundle.getParentDirectory().getFullPathName()), true,
                              false);

    const int timedBlocks = static_cast<int>(std::ceil(options.seconds * kRate / kBlock));
    const int warmupBlocks = static_cast<int>(std::ceil(options.warmup * kRate / kBlock));
    const int peakBlocks = static_cast<int>(std::ceil(kPeakSeconds * kRate / kBlock));
    const double timedAudioSeconds = timedBlocks * kBlock / kRate;

    std::printf("Velmora host benchmark: %.0f Hz, blocks of %d, %d x %.1f s timed after %.1f s warm-up, "
                "median reported\n",
                kRate, kBlock, options.repetitions, timedAudioSeconds, options.warmup);
    std::printf("Machine: %ld cores, load average %s at start\n", sysconf(_SC_NPROCESSORS_ONLN),
                loadAverage().c_str());
    std::printf("Velmora VST 3: %s\nVelmora LV2:   %s\n\n", vst3Bundle.getFullPathName().toRawUTF8(),
                lv2Bundle.getFullPathName().toRawUTF8());

    juce::ScopedNoDenormals noDenormals; // as hosts do on their audio thread
    for (const auto& workload : kWorkloads)
    {
        if (options.workload != 0 && &workload != &kWorkloads[options.workload - 1])
            continue;
        std::vector<Subject> subjects(4);
        subjects[0].name = "Velmora VST 3";
        subjects[1].name = "Velmora LV2";
        subjects[2].name = "synthv1 LV2";
        subjects[3].name = "amsynth DSSI";
        subjects[0].instance = load(vst3, vst3Bundle.getFullPathName(), subjects[0].problem);
        subjects[1].instance = load(lv2, VELMORA_LV2_URI, subjects[1].problem);
        subjects[2].instance = load(lv2, kSynthv1Uri, subjects[2].problem);
        if (subjects[2].problem.rfind("not found", 0) == 0)
            subjects[2].problem += " (apt-get install synthv1-lv2)";
        {
            auto amsynth = std::make_unique<DssiInstance>();
            if (amsynth->open(kAmsynthDssi, subjects[3].problem))
            {
                amsynthPatch = amsynth->patch();
                subjects[3].instance = std::move(amsynth);
            }
            else if (!juce::File(kAmsynthDssi).existsAsFile())
                subjects[3].problem += " (apt-get install amsynth)";
        }
        for (size_t i = 0; i < subjects.size(); ++i)
        {
            auto& s = subjects[i];
            s.isVelmora = i < 2;
            s.voices = s.isVelmora ? velmoraVoices(workload) : peerVoices(workload);
            if (s.instance == nullptr)
                continue;
            s.instance->enableAllBuses();
            s.instance->prepareToPlay(kRate, kBlock);
            s.buffer.setSize(std::max(1, std::max(s.instance->getTotalNumInputChannels(),
                                                  s.instance->getTotalNumOutputChannels())),
                             kBlock);
            if (s.isVelmora)
                s.problem = configureVelmora(s, workload);
            for (int b = 0; b < warmupBlocks; ++b)
                playBlock(s, workload);
        }

        // Repetitions take turns between the plug-ins, so that a change in
        // the machine's load falls on all of them alike.
        for (int r = 0; r < options.repetitions; ++r)
            for (auto& s : subjects)
            {
                if (s.instance == nullptr)
                    continue;
                double offThread = 0.0;
                s.cpu.push_back(timedSpan(s, workload, timedBlocks, offThread) / timedAudioSeconds);
                s.offThread.push_back(offThread / timedAudioSeconds);
            }

        // A little more of the workload, untimed: a plug-in that makes no
        // sound must not look cheap.
        for (auto& s : subjects)
        {
            if (s.instance == nullptr)
                continue;
            const int outputs = s.instance->getTotalNumOutputChannels();
            for (int b = 0; b < peakBlocks; ++b)
            {
                playBlock(s, workload);
                for (int ch = 0; ch < outputs; ++ch)
                {
                    s.peak = std::max(s.peak, s.buffer.getMagnitude(ch, 0, kBlock));
                    if (s.isVelmora)
                        s.heard.insert(s.heard.end(), s.buffer.getReadPointer(ch), s.buffer.getReadPointer(ch) + kBlock);
                }
            }
        }
        // Both formats of Velmora play the same samples of the workload: the
        // same sound, or the rows would not compare.
        if (subjects[0].instance != nullptr && subjects[1].instance != nullptr)
        {
            float largest = 0.0f;
            for (size_t i = 0; i < subjects[0].heard.size() && i < subjects[1].heard.size(); ++i)
                largest = std::max(largest, std::abs(subjects[0].heard[i] - subjects[1].heard[i]));
            if (subjects[0].heard.size() != subjects[1].heard.size() || largest > 0.0f)
            {
                char differs[96];
                std::snprintf(differs, sizeof differs, "sounds otherwise than the VST 3 (by up to %.1f dBFS)",
                              20.0 * std::log10(std::max(largest, 1.0e-30f)));
                subjects[1].problem += (subjects[1].problem.empty() ? "" : "; ") + std::string(differs);
            }
        }

        const auto& reference = subjects[0];
        const double referenceCpu = median(reference.cpu);
        const bool referenceUsable = reference.instance != nullptr && reference.peak >= kSilentPeak;

        std::printf("== %s (voices expected: Velmora %.1f, synthv1 and amsynth %.1f)\n", workload.name,
                    velmoraVoices(workload), peerVoices(workload));
        std::printf("%-14s %6s %9s %7s %11s %6s %9s %13s %9s %9s  %s\n", "plug-in", "voices", "CPU s/s",
                    "% core", "% per voice", "ratio", "per voice", "range % core", "off-thr %", "peak dBFS",
                    "note");
        for (const auto& s : subjects)
        {
            if (s.instance == nullptr)
            {
                std::printf("%-14s %s\n", s.name.c_str(), s.problem.c_str());
                continue;
            }
            const double cpu = median(s.cpu);
            const double share = 100.0 * cpu;
            const auto [low, high] = std::minmax_element(s.cpu.begin(), s.cpu.end());
            // Idle is meant to be silent; figures per voice do not exist there.
            const bool idle = workload.notes == 0 && !workload.song;
            const bool silent = !idle && s.peak < kSilentPeak;
            std::string note = s.problem;
            if (silent)
                note = "SILENT: makes no sound, figures meaningless" + (note.empty() ? "" : "; " + note);
            char ratio[32] = "n/a";
            char voiceRatio[32] = "n/a";
            if (!silent && (referenceUsable || (idle && reference.instance != nullptr)) && referenceCpu > 0.0)
                std::snprintf(ratio, sizeof ratio, "%.2f", cpu / referenceCpu);
            if (!silent && !idle && referenceUsable)
                std::snprintf(voiceRatio, sizeof voiceRatio, "%.2f",
                              (cpu / s.voices) / (referenceCpu / reference.voices));
            const double peakDb = s.peak > 0.0f ? 20.0 * std::log10(static_cast<double>(s.peak)) : -INFINITY;
            std::printf("%-14s %6.1f %9.6f %7.4f %11.4f %6s %9s %6.4f-%-6.4f %9.3f %9.1f  %s\n", s.name.c_str(),
                        s.voices, cpu, share, idle ? 0.0 : share / s.voices, ratio, voiceRatio, 100.0 * *low, 100.0 * *high,
                        100.0 * median(s.offThread), peakDb, note.c_str());
        }
        std::printf("\n");
        std::fflush(stdout);

        for (auto& s : subjects)
            if (s.instance != nullptr)
                s.instance->releaseResources();
    }

    std::printf("Load average %s at end. Ratio: CPU time against Velmora VST 3 in the same workload, "
                "in all and per voice (n/a when either side is silent).\n",
                loadAverage().c_str());
    if (!amsynthPatch.empty())
        std::printf("amsynth's patch: one sawtooth through its low-pass filter with envelopes, no LFO, glide or "
                    "effects. %s\n",
                    amsynthPatch.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options))
    {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // synthv1 brings up Qt even without its editor; without a display Qt
    // needs its off-screen platform.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // A fresh home folder, so that a Velmora the user installed in ~/.lv2 can
    // never stand in for the one just built, and every plug-in starts from
    // its default settings.
    char home[] = "/tmp/velmora-bench-hosts-XXXXXX";
    if (mkdtemp(home) == nullptr || setenv("HOME", home, 1) != 0)
        return 1;
    setenv("XDG_RUNTIME_DIR", home, 0); // Qt wants one; the folder is private
    // amsynth keeps its files there and makes only the last folder itself.
    juce::File(home).getChildFile(".local/share").createDirectory();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = runBenchmark(options, juce::File(VELMORA_VST3_BUNDLE), juce::File(VELMORA_LV2_BUNDLE));
    }
    juce::File(home).deleteRecursively();
    return result;
}
