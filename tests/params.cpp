// The host parameters: the table, display texts and typed values, the voice
// resolutions and mappings, linked tracks, track settings and channels.

#include "instrument/velmora.h"
#include "tests/default_params.h"
#include "tests/test_midi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// One host parameter as the table test expects it: name, value kind, plain range, default, and the
// meta flag, which is set only for the program-number and voice families.
struct ExpectedParam
{
    std::string name;
    IParam::EParamType type;
    double min, max, defaultValue;
    bool meta;
};

// Formats one number into a name, so "Track %i Tune" with 3 gives "Track 3 Tune"; snprintf cuts
// anything past 63 characters.
std::string named(const char* format, int number)
{
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

// The parameter list as the host must see it, written out family by family.
std::vector<ExpectedParam> expectedParams()
{
    using P = IParam;
    // List position equals parameter index, so order matters: these seven globals are indices 0–6.
    std::vector<ExpectedParam> list = {
        { "Master Tune", P::kTypeDouble, -1, 1, 0, false },
        { "Pitch Bend", P::kTypeInt, -12, 12, 4, false },
        { "Wheel to LFO", P::kTypeDouble, 0, 1, 1, false },
        { "Master Volume", P::kTypeDouble, 0, 1, 0.5, false },
        { "Mode", P::kTypeEnum, 0, 6, 0, false },
        { "Link Programs", P::kTypeBool, 0, 1, 1, false },
        { "Param. Resolution", P::kTypeEnum, 0, 1, 0, false },
    };
    // Five families of six program numbers at indices 7–36; the sequence families reach 100, one
    // past the 0–99 of the others, and default to it.
    const struct
    {
        const char* format;
        double max, defaultValue;
    } slots[] = { { "Track Prg %i", 99, 0 }, { "Seq A Prg %i", 100, 100 }, { "Seq B Prg %i", 100, 100 },
                  { "Stack A Prg %i", 99, 0 }, { "Stack B Prg %i", 99, 0 } };
    // Family by family: Track Prg 1–6 at 7–12, Seq A Prg 1–6 at 13–18, and so on.
    for (const auto& slot : slots)
        for (int t = 1; t <= 6; ++t)
            list.push_back({ named(slot.format, t), P::kTypeInt, 0, slot.max, slot.defaultValue, true });
    // Speed sits at index 37 and Sync to Host at 38.
    list.push_back({ "Speed", P::kTypeDouble, 12, 480, 120, false });
    list.push_back({ "Sync to Host", P::kTypeBool, 0, 1, 0, false });
    // Track settings go track by track, seven each: track 1 starts at 39 and track 6 ends with its
    // panorama at 80. The channel default, 16, is shown as All.
    for (int t = 1; t <= 6; ++t)
    {
        list.push_back({ named("Track %i MIDI Channel", t), P::kTypeEnum, 0, 17, 16, false });
        list.push_back({ named("Track %i Mode", t), P::kTypeEnum, 0, 2, 0, false });
        list.push_back({ named("Track %i Cycle", t), P::kTypeBool, 0, 1, 1, false });
        list.push_back({ named("Track %i Tune", t), P::kTypeDouble, -1, 1, 0, false });
        list.push_back({ named("Track %i Transpose", t), P::kTypeInt, -24, 24, 0, false });
        list.push_back({ named("Track %i Volume", t), P::kTypeDouble, 0, 2, 1, false });
        list.push_back({ named("Track %i Panorama", t), P::kTypeDouble, 0, 1, 0.5, false });
    }
    // Thirty-seven voice parameters per track, all with minimum 0; their order here is the order
    // of positions within each track's block.
    const struct
    {
        const char* format;
        IParam::EParamType type;
        double max, defaultValue;
    } voice[] = {
        { "(%i) Coarse Frequency", P::kTypeInt, 48, 24 },     { "(%i) Fine Frequency", P::kTypeInt, 255, 0 },
        { "(%i) Glide Rate", P::kTypeInt, 255, 0 },           { "(%i) LFO to OSC", P::kTypeBool, 1, 0 },
        { "(%i) OSC Env Amount", P::kTypeInt, 255, 0 },       { "(%i) OSC Env Invert", P::kTypeEnum, 1, 0 },
        { "(%i) OSC Env Attack", P::kTypeInt, 255, 0 },       { "(%i) OSC Env Decay", P::kTypeInt, 255, 0 },
        { "(%i) OSC Env Sustain", P::kTypeInt, 255, 0 },      { "(%i) OSC Env Release", P::kTypeInt, 255, 0 },
        { "(%i) OSC Sawtooth", P::kTypeBool, 1, 1 },          { "(%i) OSC Triangle", P::kTypeBool, 1, 0 },
        { "(%i) OSC Pulse", P::kTypeBool, 1, 0 },             { "(%i) OSC Pulse Width", P::kTypeInt, 255, 128 },
        { "(%i) OSC LFO to PW", P::kTypeBool, 1, 0 },         { "(%i) LFO Frequency", P::kTypeInt, 255, 0 },
        { "(%i) LFO Amount", P::kTypeInt, 255, 0 },           { "(%i) LFO Shape", P::kTypeEnum, 1, 0 },
        { "(%i) OSC/Noise Mixer", P::kTypeInt, 255, 0 },      { "(%i) Filter Cutoff", P::kTypeInt, 255, 255 },
        { "(%i) Filter Resonance", P::kTypeInt, 255, 0 },     { "(%i) Filter Env Amount", P::kTypeInt, 255, 0 },
        { "(%i) Filter Env Invert", P::kTypeEnum, 1, 0 },     { "(%i) Filter Env Attack", P::kTypeInt, 255, 0 },
        { "(%i) Filter Env Decay", P::kTypeInt, 255, 0 },     { "(%i) Filter Env Sustain", P::kTypeInt, 255, 0 },
        { "(%i) Filter Env Release", P::kTypeInt, 255, 0 },   { "(%i) LFO to Filter", P::kTypeBool, 1, 0 },
        { "(%i) Filter Key Track", P::kTypeInt, 128, 128 },   { "(%i) Filter Osc Mod Amount", P::kTypeInt, 255, 0 },
        { "(%i) Amp Env Attack", P::kTypeInt, 255, 0 },       { "(%i) Amp Env Decay", P::kTypeInt, 255, 0 },
        { "(%i) Amp Env Sustain", P::kTypeInt, 255, 255 },    { "(%i) Amp Env Release", P::kTypeInt, 255, 0 },
        { "(%i) Voice Volume", P::kTypeInt, 255, 255 },       { "(%i) Voice Mode", P::kTypeEnum, 1, 0 },
        { "(%i) Amp Velocity", P::kTypeInt, 255, 0 },
    };
    // Track 1's block starts at 81, track 2's at 118, and track 6's ends at 302.
    for (int t = 1; t <= 6; ++t)
        for (const auto& v : voice)
            list.push_back({ named(v.format, t), v.type, 0, v.max, v.defaultValue, true });
    // 7 + 30 + 2 + 42 + 222 = 303 entries.
    return list;
}

// Applies changes made off the audio thread, as the next block would.
void applyChanges(Velmora& synth)
{
    // No buffers and zero frames: the test relies on ProcessBlock doing its per-block work without
    // touching samples.
    synth.ProcessBlock(nullptr, nullptr, 0);
}

// The text GetDisplay produces for the parameter's current value.
std::string display(const Velmora& synth, int index)
{
    std::string text;
    synth.GetParam(index)->GetDisplay(text);
    return text;
}

// Records each reported change as index and normalised value, in call order, so tests can count
// reports and check what was sent.
class RecordingHost : public IHostDelegate
{
public:
    void InformHostOfParamChange(int index, double normalizedValue) override
    {
        changes.push_back({ index, normalizedValue });
    }
    std::vector<std::pair<int, double>> changes;
};

// Keeps control values and messages; the other calls do nothing, message boxes answer OK, and file
// prompts return an empty path.
class RecordingEditor : public IEditorDelegate
{
public:
    void SetControlValue(int tag, double value) override { values.push_back({ tag, value }); }
    void SetControlHidden(int, bool) override {}
    void SetControlDisabled(int, bool) override {}
    void SetControlDirty(int) override {}
    void ShowMessage(const std::string& text, int type) override { messages.push_back({ text, type }); }
    EMsgBoxResult ShowMessageBox(const std::string&, const std::string&, EMsgBoxType) override
    {
        return EMsgBoxResult::kOK;
    }
    void OpenURL(const std::string&) override {}
    std::string PromptForFile(const std::string&, const std::string&, bool, const std::string&) override { return {}; }
    std::vector<std::pair<int, double>> values;
    std::vector<std::pair<std::string, int>> messages;
};

constexpr int kCutoff = Voice::kCutoff;

// Starts a note directly on the given voice, bypassing MIDI, for whichever track that voice is
// already assigned to, at velocity 100.
void startNote(Velmora& synth, int voice, int note)
{
    VoiceData data;
    data.track = static_cast<std::uint8_t>(synth.getVoice(voice).getTrack());
    data.note = note;
    data.velocity = 100;
    synth.getVoice(voice).setNoteOn(data, voice, 0);
}
} // namespace

// --- The table --------------------------------------------------------------

TEST(ParameterTable, EveryIndexHasItsNameKindRangeDefaultAndFlag)
{
    Velmora synth;
    const auto expected = expectedParams();
    // Both the expected list and the instrument must have 303 entries for the index-by-index
    // comparison to line up.
    ASSERT_EQ(expected.size(), 303u);
    ASSERT_EQ(synth.NParams(), 303);
    for (int i = 0; i < synth.NParams(); ++i)
    {
        const IParam& p = *synth.GetParam(i);
        const ExpectedParam& e = expected[static_cast<std::size_t>(i)];
        SCOPED_TRACE("index " + std::to_string(i));
        EXPECT_EQ(p.GetName(), e.name);
        EXPECT_EQ(p.Type(), e.type);
        EXPECT_EQ(p.GetMin(), e.min);
        EXPECT_EQ(p.GetMax(), e.max);
        EXPECT_EQ(p.GetDefault(), e.defaultValue);
        // A new instance plays its initial bank: program 0 on every track.
        const int position = (i - Velmora::kVoiceParams) % Velmora::kNumVoiceParams;
        // Voice parameters hold program 0's byte for their position, not the table default; all
        // other parameters hold their default.
        EXPECT_EQ(p.Value(), i >= Velmora::kVoiceParams ? synth.getPrg(0).params[position] : e.defaultValue);
        EXPECT_EQ(p.GetMeta(), e.meta);
        // Double parameters are continuous with a 0.01 step, except Speed, whose step is 1; every
        // other kind is stepped by 1.
        const bool real = e.type == IParam::kTypeDouble;
        EXPECT_EQ(p.GetStepped(), !real);
        EXPECT_DOUBLE_EQ(p.GetStep(), real && i != Velmora::kSpeed ? 0.01 : 1.0);
    }
    // The indices other code relies on.
    EXPECT_STREQ(synth.GetParam(302)->GetName(), "(6) Amp Velocity");
    EXPECT_STREQ(synth.GetParam(81)->GetName(), "(1) Coarse Frequency");
    EXPECT_STREQ(synth.GetParam(80)->GetName(), "Track 6 Panorama");
    EXPECT_STREQ(synth.GetParam(39)->GetName(), "Track 1 MIDI Channel");
}

// One display check: a parameter, the plain value to set, and the text expected.
struct ShownCase
{
    int index;
    double value;
    const char* text;
};

class ParameterDisplay : public testing::TestWithParam<ShownCase>
{
};

// setParamValue takes a plain value, not a normalised one.
TEST_P(ParameterDisplay, ShowsTheValueAsTheHostAndEditorSeeIt)
{
    Velmora synth;
    const ShownCase c = GetParam();
    synth.setParamValue(c.index, c.value);
    EXPECT_EQ(display(synth, c.index), c.text);
}

// Volumes show the gain in decibels: 0.5 gives 20·log10 0.5 ≈ −6.0, 2.0 gives 6.0, and 0 gives
// −oo. Tune shows hundredths, panorama shows left:right percentages, and channels are one-based,
// with 16 as All and 17 as X. In compatible resolution the cases fit these step sizes: cutoff 255
// → 127 (2), sustain 255 → 15 (16), fine 255 → 31 (8), pulse width 128 → 32 (4), key track 128 →
// 2. Amp velocity and coarse show unchanged.
INSTANTIATE_TEST_SUITE_P(
    Params, ParameterDisplay,
    testing::Values(ShownCase { Velmora::kMasterVolume, 0.0, "-oo" },
                    ShownCase { Velmora::kMasterVolume, 0.5, "-6.0" },
                    ShownCase { Velmora::kMasterTune, -0.37, "-37" },
                    ShownCase { Velmora::trackParam(0, Velmora::kTrackPanorama), 0.25, "75:25" },
                    ShownCase { Velmora::trackParam(5, Velmora::kTrackVolume), 2.0, "6.0" },
                    ShownCase { Velmora::trackParam(2, Velmora::kTrackChannel), 16, "All" },
                    ShownCase { Velmora::trackParam(2, Velmora::kTrackChannel), 17, "X" },
                    ShownCase { Velmora::trackParam(2, Velmora::kTrackChannel), 0, "1" },
                    ShownCase { Velmora::kMode, 3, "Arpeggiator Up/Down" },
                    ShownCase { Velmora::kSpeed, 120, "120" },
                    ShownCase { Velmora::kLinkPrograms, 0, "off" },
                    // Compatible resolution: the hardware's step count.
                    ShownCase { Velmora::voiceParam(0, kCutoff), 255, "127" },
                    ShownCase { Velmora::voiceParam(1, Voice::kKeyTrack), 128, "2" },
                    ShownCase { Velmora::voiceParam(2, Voice::kAmpEnvSustain), 255, "15" },
                    ShownCase { Velmora::voiceParam(3, Voice::kFine), 255, "31" },
                    ShownCase { Velmora::voiceParam(4, Voice::kPulseWidth), 128, "32" },
                    ShownCase { Velmora::voiceParam(5, Voice::kAmpVelocity), 200, "200" },
                    ShownCase { Velmora::voiceParam(5, Voice::kCoarse), 48, "48" },
                    ShownCase { Velmora::voiceParam(0, Voice::kLfoShape), 1, "Rectangle" }));

// With Sync to Host on, Speed 12–480 shows note values: 12 as 1/1, 120 as 1/4 and 480 as 1/64.
// With it off, the same 480 shows as a plain number. For the same stored 255, the resolution
// changes only the cutoff's text, 255 against 127.
TEST(ParameterDisplayModes, SynchronisedSpeedShowsNoteValuesAndExtendedShowsPlainNumbers)
{
    Velmora synth;
    synth.setParamValue(Velmora::kSyncToHost, 1);
    for (const auto& [speed, text] : { std::pair { 12.0, "1/1" }, { 120.0, "1/4" }, { 480.0, "1/64" } })
    {
        synth.setParamValue(Velmora::kSpeed, speed);
        EXPECT_EQ(display(synth, Velmora::kSpeed), text) << speed;
    }
    synth.setParamValue(Velmora::kSyncToHost, 0);
    EXPECT_EQ(display(synth, Velmora::kSpeed), "480");

    synth.setParamValue(Velmora::voiceParam(0, kCutoff), 255);
    synth.setParamValue(Velmora::kParamResolution, 1);
    EXPECT_EQ(display(synth, Velmora::voiceParam(0, kCutoff)), "255");
    synth.setParamValue(Velmora::kParamResolution, 0);
    EXPECT_EQ(display(synth, Velmora::voiceParam(0, kCutoff)), "127");
}

// Text typed for a parameter and the plain value it must become.
struct TypedCase
{
    int index;
    const char* text;
    double value;
};

class ParameterTypedText : public testing::TestWithParam<TypedCase>
{
};

// The value starts at −1, which no case expects, so a conversion that returns true without writing
// fails.
TEST_P(ParameterTypedText, BecomesTheValueItShows)
{
    Velmora synth;
    const TypedCase c = GetParam();
    double value = -1.0;
    ASSERT_TRUE(synth.GetParam(c.index)->StringToValue(c.text, value)) << c.text;
    EXPECT_NEAR(value, c.value, 1e-9) << c.text;
}

// The inverse of the display: "0" dB is gain 1 and "-6.0" is 10^(−6/20). A compatible step comes
// back as its lowest raw value, so sustain 15 becomes 15·16 = 240 and cutoff 127 becomes 254.
INSTANTIATE_TEST_SUITE_P(Params, ParameterTypedText,
                         testing::Values(TypedCase { Velmora::kMasterVolume, "-oo", 0.0 },
                                         TypedCase { Velmora::kMasterVolume, "0", 1.0 },
                                         TypedCase { Velmora::kMasterVolume, "-6.0", std::pow(10.0, -0.3) },
                                         TypedCase { Velmora::kMasterTune, "50", 0.5 },
                                         TypedCase { Velmora::trackParam(0, Velmora::kTrackPanorama), "75:25", 0.25 },
                                         TypedCase { Velmora::trackParam(0, Velmora::kTrackChannel), "All", 16 },
                                         TypedCase { Velmora::voiceParam(0, Voice::kAmpEnvSustain), "15", 240 },
                                         TypedCase { Velmora::voiceParam(0, kCutoff), "127", 254 },
                                         TypedCase { Velmora::voiceParam(0, Voice::kKeyTrack), "2", 128 }));

// A word where a number or a left:right pair belongs yields false.
TEST(ParameterTypedTextRefusal, NonsenseIsRefused)
{
    Velmora synth;
    double value = 0.0;
    EXPECT_FALSE(synth.GetParam(Velmora::kMasterVolume)->StringToValue("loud", value));
    EXPECT_FALSE(synth.GetParam(Velmora::trackParam(0, Velmora::kTrackPanorama))->StringToValue("left", value));
}

// --- Changes: clamping, host, editor, threads ------------------------------

TEST(ParameterChange, ValuesOutsideTheRangeAreClampedAndRepeatsAreNotReported)
{
    Velmora synth;
    // Defaults first: a fresh instance holds program 0's voice values, and cutoff must be at its
    // default 255 so that 1000, clamped to 255, is no change.
    setAllParamsToDefaults(synth);
    RecordingHost host;
    synth.SetHostDelegate(&host);
    synth.setParamValue(Velmora::voiceParam(0, kCutoff), 1000);
    EXPECT_EQ(synth.GetParam(Velmora::voiceParam(0, kCutoff))->Value(), 255);
    EXPECT_TRUE(host.changes.empty()) << "255 is the default already";

    // −40.6 clamps to −12 and is reported; 2.4 rounds to 2 and is reported as (2 + 12) / 24 =
    // 14/24 of the −12..12 range.
    synth.setParamValue(Velmora::kPitchBend, -40.6);
    EXPECT_EQ(synth.GetParam(Velmora::kPitchBend)->Value(), -12);
    synth.setParamValue(Velmora::kPitchBend, 2.4);
    EXPECT_EQ(synth.GetParam(Velmora::kPitchBend)->Value(), 2) << "stepped values round";
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[1].first, Velmora::kPitchBend);
    EXPECT_DOUBLE_EQ(host.changes[1].second, 14.0 / 24.0);

    // Host values are normalised, so 7.0 clamps to 1.0, the maximum.
    synth.SetParameterFromHost(Velmora::kMasterVolume, 7.0);
    EXPECT_EQ(synth.GetParam(Velmora::kMasterVolume)->Value(), 1.0);
    synth.SetHostDelegate(nullptr);
}

// The editor sees each change at once, the audio-side gain only after a block. The numbers fit a
// gain of half the volume: 0.5 gives 0.25 and 0.8 gives 0.4. The last message names the parameter
// with its text, 20·log10 0.8 ≈ −1.9 dB.
TEST(ParameterChange, ReachesTheSoundAtTheNextBlockAndTheEditorAtOnce)
{
    Velmora synth;
    RecordingEditor editor;
    synth.SetEditorDelegate(&editor);
    synth.setParamValue(Velmora::kMasterVolume, 0.5);
    synth.setParamValue(Velmora::kMasterVolume, 0.8);
    EXPECT_DOUBLE_EQ(synth.getMasterGain(), 0.25) << "not yet on the audio side";
    applyChanges(synth);
    EXPECT_DOUBLE_EQ(synth.getMasterGain(), 0.4);

    ASSERT_FALSE(editor.messages.empty());
    EXPECT_EQ(editor.messages.back().first, "Master Volume: -1.9");
    EXPECT_EQ(editor.messages.back().second, Velmora::kMessagePlain);
    ASSERT_FALSE(editor.values.empty());
    EXPECT_EQ(editor.values.back().first, Velmora::kMasterVolume);
    EXPECT_DOUBLE_EQ(editor.values.back().second, 0.8);
    synth.SetEditorDelegate(nullptr);
}

// MIDI learn is on with Master Volume waiting for a controller, and program changes are accepted.
// The audio thread therefore triggers a learn, a learned move, a program load, a block and
// out-of-block automation. None of this may reach the editor from that thread; afterwards OnIdle
// must send at least one value per parameter, including the cutoff's new normalised value.
TEST(ParameterChange, TheAudioThreadNeverCallsTheEditorAndTheIdleCallCatchesUp)
{
    // An editor that notes every thread it is called on.
    class ThreadNotingEditor : public RecordingEditor
    {
    public:
        void SetControlValue(int tag, double value) override
        {
            threads.insert(std::this_thread::get_id());
            RecordingEditor::SetControlValue(tag, value);
        }
        void ShowMessage(const std::string& text, int type) override
        {
            threads.insert(std::this_thread::get_id());
            RecordingEditor::ShowMessage(text, type);
        }
        std::set<std::thread::id> threads;
    };
    Velmora synth;
    synth.SetSampleRate(44100.0);
    synth.SetBlockSize(64);
    synth.OnReset();
    ThreadNotingEditor editor;
    synth.SetEditorDelegate(&editor);
    synth.setIgnoreProgramChange(false);
    const int cutoff = Velmora::voiceParam(0, kCutoff);
    synth.doMidiLearn(true);
    synth.setMidiLearnParam(Velmora::kMasterVolume);

    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        // One buffer of 64 frames per output, with each channel pointer at its own 64-sample
        // stretch.
        std::vector<double> buffer(Velmora::kNumOutputs * 64);
        double* channels[Velmora::kNumOutputs];
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            channels[ch] = buffer.data() + ch * 64;
        // 0xB0 is a control change on MIDI channel 1; controller 7 gets bound to the parameter
        // waiting to learn.
        synth.ProcessMidiMsg(midiMessage(0, 0xB0, 7, 10)); // learned by "Master Volume"
        synth.ProcessMidiMsg(midiMessage(0, 0xB0, 7, 90)); // and moving it
        // 0xC0 is a program change, here to program 3.
        synth.ProcessMidiMsg(midiMessage(0, 0xC0, 3, 0));  // a program change
        synth.ProcessBlock(nullptr, channels, 64);
        synth.setParameterFromHostOnAudioThread(cutoff, 0.5); // automation outside the block
    });
    // Joining makes everything the thread wrote visible before the checks.
    audio.join();
    EXPECT_EQ(editor.threads.count(audioThread), 0u) << "the editor was called from the audio thread";
    EXPECT_EQ(synth.getMidiLearnParam(7), Velmora::kMasterVolume);

    // Cleared so that only what OnIdle sends is checked.
    editor.values.clear();
    synth.OnIdle();
    bool cutoffShown = false;
    for (const auto& [tag, value] : editor.values)
        cutoffShown = cutoffShown || (tag == cutoff && value == synth.GetParam(cutoff)->GetNormalized());
    EXPECT_TRUE(cutoffShown) << "the idle call sends what changed";
    EXPECT_GE(editor.values.size(), 303u);
    synth.SetEditorDelegate(nullptr);
}

// Pitch values use 128 units per semitone: master tune −0.5 becomes −64, and a bend range of −7
// becomes −896. Mode 5 is Stack A.
TEST(ParameterChange, GlobalSettingsReachTheInstrument)
{
    Velmora synth;
    synth.setParamValue(Velmora::kMasterTune, -0.5);
    synth.setParamValue(Velmora::kPitchBend, -7);
    synth.setParamValue(Velmora::kWheelToLfo, 0.25);
    synth.setParamValue(Velmora::kSpeed, 90);
    synth.setParamValue(Velmora::kSyncToHost, 1);
    synth.setParamValue(Velmora::kMode, 5);
    applyChanges(synth);
    EXPECT_DOUBLE_EQ(synth.getMasterTune(), -64.0);
    EXPECT_DOUBLE_EQ(synth.getPitchBendRange(), -7 * 128.0) << "a negative range inverts the bend";
    EXPECT_DOUBLE_EQ(synth.getSpeed(), 90.0);
    EXPECT_TRUE(synth.isSyncToHost());
    EXPECT_EQ(synth.getVelmoraMode(), 5);
}

// Voices 0 and 10 are started directly; after one block with the new mode, neither is active.
TEST(ParameterChange, ModeChangeStopsAllSound)
{
    Velmora synth;
    startNote(synth, 0, 60);
    startNote(synth, 10, 64);
    synth.setParamValue(Velmora::kMode, 1);
    applyChanges(synth);
    EXPECT_FALSE(synth.getVoice(0).isActive());
    EXPECT_FALSE(synth.getVoice(10).isActive());
}

// --- Voice values: resolution masking and mapping --------------------------

struct MappingCase
{
    int position;
    double value;
    bool extended;
    double mapped;
};

class VoiceParamMapping : public testing::TestWithParam<MappingCase>
{
};

// Resolution is set before the value, because the mapping follows the resolution in force when the
// value changes, as the next-change test shows. The value goes to the third track, and the result
// is read back from that track.
TEST_P(VoiceParamMapping, MasksInTheCompatibleResolutionAndMapsForTheVoice)
{
    Velmora synth;
    const MappingCase c = GetParam();
    synth.setParamValue(Velmora::kParamResolution, c.extended ? 1 : 0);
    synth.setParamValue(Velmora::voiceParam(2, c.position), c.value);
    applyChanges(synth);
    EXPECT_NEAR(synth.getTrackVoiceValue(2, c.position), c.mapped, 1e-9);
}

// Compatible resolution masks to the hardware step before mapping: cutoff 253 → 252, attack 0x27 →
// 0x20, sustain 255 → 240, fine 255 → 248, osc mod 255 → 252; amp velocity is not masked. In
// 128ths of a semitone, cutoff spans 88 semitones, filter envelope 8 octaves and osc mod 31
// semitones; key track 128 is 12 semitones, and coarse 36 is +12 while 0 is −24. Resonance scales
// by 63/42, so 170 reaches 1.0.
INSTANTIATE_TEST_SUITE_P(
    Params, VoiceParamMapping,
    testing::Values(MappingCase { kCutoff, 255, false, 254.0 / 255 * 88 * 128 },
                    MappingCase { kCutoff, 253, true, 253.0 / 255 * 88 * 128 },
                    MappingCase { kCutoff, 253, false, 252.0 / 255 * 88 * 128 },
                    MappingCase { Voice::kAmpEnvAttack, 0x27, false, 0x20 },
                    MappingCase { Voice::kAmpEnvAttack, 0x27, true, 0x27 },
                    MappingCase { Voice::kAmpVelocity, 0x27, false, 0x27 / 255.0 },
                    MappingCase { Voice::kAmpEnvSustain, 255, false, 240.0 / 255 },
                    MappingCase { Voice::kResonance, 170, true, 1.0 },
                    MappingCase { Voice::kResonance, 100, false, 100.0 / 255 * 63 / 42 },
                    MappingCase { Voice::kKeyTrack, 128, false, 12 * 128 },
                    MappingCase { Voice::kKeyTrack, 64, false, 6 * 128 },
                    MappingCase { Voice::kCoarse, 36, false, 12 * 128 },
                    MappingCase { Voice::kCoarse, 0, false, -24 * 128 },
                    MappingCase { Voice::kFine, 255, false, 248.0 / 255 * 128 },
                    MappingCase { Voice::kFilterEnvAmount, 255, false, 240.0 / 255 * 8 * 12 * 128 },
                    MappingCase { Voice::kOscModAmount, 255, false, 252.0 / 255 * 31 * 128 },
                    MappingCase { Voice::kSawtooth, 0, false, 0.0 },
                    MappingCase { Voice::kLfoFrequency, 0x27, false, -1.0 }));

// Track index 3 gets LFO rate 0x27 as set, while the linked track 0 gets the masked 0x20; shape 1
// turns the shape flag on.
TEST(VoiceParamRouting, LfoValuesGoToTheTrackLfoUnmaskedRateMaskedAmount)
{
    Velmora synth;
    synth.setParamValue(Velmora::voiceParam(3, Voice::kLfoFrequency), 0x27);
    synth.setParamValue(Velmora::voiceParam(3, Voice::kLfoShape), 1);
    applyChanges(synth);
    EXPECT_EQ(synth.getTrackState(3).lfo.getRateCode(), 0x27);
    EXPECT_TRUE(synth.getTrackState(3).lfo.getShape());
    EXPECT_EQ(synth.getTrackState(0).lfo.getRateCode(), 0x20) << "linked tracks get the masked value";
}

// Linking off keeps this to track 0. Setting 0 then 255 makes 255 a real change, which compatible
// resolution maps as 254. Switching to extended remaps nothing until the value changes again, so
// 254 and then 255 are set to reach the full 88 semitones.
TEST(VoiceParamRouting, ExtendedResolutionActsOnlyFromTheNextChange)
{
    Velmora synth;
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    const int cutoff = Velmora::voiceParam(0, kCutoff);
    synth.setParamValue(cutoff, 0);
    synth.setParamValue(cutoff, 255);
    applyChanges(synth);
    synth.setParamValue(Velmora::kParamResolution, 1);
    applyChanges(synth);
    EXPECT_EQ(synth.GetParam(cutoff)->Value(), 255) << "the stored value is kept";
    EXPECT_NEAR(synth.getTrackVoiceValue(0, kCutoff), 254.0 / 255 * 88 * 128, 1e-9);
    synth.setParamValue(cutoff, 254);
    synth.setParamValue(cutoff, 255);
    applyChanges(synth);
    EXPECT_NEAR(synth.getTrackVoiceValue(0, kCutoff), 88 * 128, 1e-9);
}

// Linking off keeps the change on the third track, and key track 0 stops the note from raising its
// cutoff. Track 1's default cutoff 255 maps to 254/255 of 88·128 ≈ 11220, above 10000.
TEST(VoiceParamRouting, ReachesEveryVoiceOfTheTrackAndNoOther)
{
    Velmora synth;
    setAllParamsToDefaults(synth);
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    synth.setParamValue(Velmora::voiceParam(2, Voice::kKeyTrack), 0);
    synth.setParamValue(Velmora::voiceParam(2, kCutoff), 0);
    applyChanges(synth);
    // Voice 2 plays for track 3; voice 6 and the rest of the pool for track 1.
    for (int v : { 2, 6 })
    {
        startNote(synth, v, 60);
        synth.getVoice(v).update();
    }
    EXPECT_DOUBLE_EQ(synth.getVoice(2).getCutoffPitch(), 0.0);
    EXPECT_GT(synth.getVoice(6).getCutoffPitch(), 10000.0);
}

// --- Linked tracks -----------------------------------------------------------

TEST(ParameterLinking, AVoiceChangeIsCopiedToLinkedTracksOnceAndOnlyWhenDifferent)
{
    Velmora synth;
    RecordingHost host;
    synth.SetHostDelegate(&host);

    // 200 is even, so masking leaves it unchanged and every linked track takes it: six reports in
    // all.
    synth.setParamValue(Velmora::voiceParam(0, kCutoff), 200);
    applyChanges(synth);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        EXPECT_EQ(synth.GetParam(Velmora::voiceParam(t, kCutoff))->Value(), 200) << "track " << t;
        EXPECT_NEAR(synth.getTrackVoiceValue(t, kCutoff), 200.0 / 255 * 88 * 128, 1e-9);
    }
    EXPECT_EQ(host.changes.size(), 6u) << "each track's parameter reported once";

    // 201 masks to 200, which the linked tracks hold already.
    host.changes.clear();
    synth.setParamValue(Velmora::voiceParam(2, kCutoff), 201);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].first, Velmora::voiceParam(2, kCutoff));

    // While linking is suspended, or with Link Programs off, track 0's change stays on track 0.
    synth.setLinkSuspended(true);
    synth.setParamValue(Velmora::voiceParam(0, kCutoff), 100);
    EXPECT_EQ(synth.GetParam(Velmora::voiceParam(1, kCutoff))->Value(), 200) << "not copied while suspended";
    synth.setLinkSuspended(false);

    synth.setParamValue(Velmora::kLinkPrograms, 0);
    synth.setParamValue(Velmora::voiceParam(0, kCutoff), 50);
    EXPECT_EQ(synth.GetParam(Velmora::voiceParam(1, kCutoff))->Value(), 200) << "not copied with linking off";
    synth.SetHostDelegate(nullptr);
}

// By default any two different tracks are linked, but a track is not linked with itself. A track
// following a sequence drops out of linking, and record-armed tracks link with each other but not
// with unarmed ones.
TEST(ParameterLinking, SequencedTracksLinkOnlyAmongArmedTracks)
{
    Velmora synth;
    EXPECT_TRUE(synth.isTrackLinked(0, 3));
    EXPECT_FALSE(synth.isTrackLinked(2, 2));
    synth.getTrackState(1).seqActive = true;
    EXPECT_FALSE(synth.isTrackLinked(0, 1));
    EXPECT_TRUE(synth.isTrackLinked(0, 2));
    synth.getTrackState(4).recArmed = true;
    synth.getTrackState(5).recArmed = true;
    EXPECT_TRUE(synth.isTrackLinked(4, 5));
    EXPECT_FALSE(synth.isTrackLinked(0, 4));
}

// --- Track settings and channels -------------------------------------------

TEST(TrackSettings, ModeAndCycleChangesReleaseOnlyThatTracksVoices)
{
    // Each setting gets a fresh instance. Flipping with 1 − value turns Mode 0 into 1 and Cycle 1
    // into 0. Only voice 0, which plays for the changed track, closes its gate; voice 1 plays for
    // another track.
    for (int setting : { Velmora::kTrackMode, Velmora::kTrackCycle })
    {
        Velmora synth;
        startNote(synth, 0, 60);
        startNote(synth, 1, 62);
        synth.setParamValue(Velmora::trackParam(0, setting), 1 - synth.GetParam(Velmora::trackParam(0, setting))->Value());
        applyChanges(synth);
        EXPECT_FALSE(synth.getVoice(0).isGateOpen()) << setting;
        EXPECT_TRUE(synth.getVoice(1).isGateOpen()) << setting;
    }
}

// Tune 0.5 becomes 64 in 128ths of a semitone. Volume 2 at panorama 0.25 gives left 2·√0.75 and
// right 2·√0.25 = 1; the centre default 0.5 at volume 1 gives √0.5 ≈ 0.7071 per side.
TEST(TrackSettings, ValuesReachTheTrackRecord)
{
    Velmora synth;
    synth.setParamValue(Velmora::trackParam(4, Velmora::kTrackMode), 2);
    synth.setParamValue(Velmora::trackParam(4, Velmora::kTrackCycle), 0);
    synth.setParamValue(Velmora::trackParam(4, Velmora::kTrackTune), 0.5);
    synth.setParamValue(Velmora::trackParam(4, Velmora::kTrackTranspose), -12);
    synth.setParamValue(Velmora::trackParam(4, Velmora::kTrackVolume), 2.0);
    synth.setParamValue(Velmora::trackParam(4, Velmora::kTrackPanorama), 0.25);
    applyChanges(synth);
    const TrackState& track = synth.getTrackState(4);
    EXPECT_EQ(track.voiceMode, 2);
    EXPECT_FALSE(track.cycle);
    EXPECT_DOUBLE_EQ(track.tune.load(), 64.0);
    EXPECT_EQ(track.transpose, -12);
    EXPECT_DOUBLE_EQ(track.gainLeft.load(), 2.0 * std::sqrt(0.75));
    EXPECT_DOUBLE_EQ(track.gainRight.load(), 2.0 * std::sqrt(0.25));
    EXPECT_NEAR(synth.getTrackState(0).gainLeft.load(), 0.7071, 1e-4) << "the centre";
}

// With every track on All, each of the 16 lists holds all six tracks in order. A single channel
// puts a track only in that list; going back to All appends it at the end of each list, and Off
// removes it from all of them. With every track off, tracks set to channel 0 appear in the order
// they were set.
TEST(TrackChannels, ListsFollowTheRequestedChannel)
{
    Velmora synth;
    for (int list = 0; list < 16; ++list)
        EXPECT_EQ(synth.getChannelTracks(list), (std::vector<std::uint8_t> { 0, 1, 2, 3, 4, 5 })) << list;

    synth.setTrackChannel(2, 5);
    for (int list = 0; list < 16; ++list)
        EXPECT_EQ(std::count(synth.getChannelTracks(list).begin(), synth.getChannelTracks(list).end(), 2),
                  list == 5 ? 1 : 0) << list;
    synth.setTrackChannel(2, Velmora::kChannelAll);
    EXPECT_EQ(synth.getChannelTracks(7), (std::vector<std::uint8_t> { 0, 1, 3, 4, 5, 2 })) << "appended last";
    synth.setTrackChannel(2, Velmora::kChannelOff);
    for (int list = 0; list < 16; ++list)
        EXPECT_EQ(std::count(synth.getChannelTracks(list).begin(), synth.getChannelTracks(list).end(), 2), 0);

    for (int t = 0; t < Velmora::kNumTracks; ++t)
        synth.setTrackChannel(t, Velmora::kChannelOff);
    synth.setTrackChannel(0, 0);
    synth.setTrackChannel(1, 0);
    EXPECT_EQ(synth.getChannelTracks(0), (std::vector<std::uint8_t> { 0, 1 }));
}

// All is the default, so setting it again changes nothing and the note keeps playing; channel 3 is
// a change and releases it.
TEST(TrackChannels, OnlyARealChangeReleasesNotes)
{
    Velmora synth;
    startNote(synth, 0, 60);
    synth.setTrackChannel(0, Velmora::kChannelAll);
    EXPECT_TRUE(synth.getVoice(0).isGateOpen());
    synth.setTrackChannel(0, 3);
    EXPECT_FALSE(synth.getVoice(0).isGateOpen());
}

// Track index 1 is first taken out of every list. Under a sequence it still reports its own index,
// 1, while the lists follow the request: it joins list 9 at the end and is not entered in list 1.
TEST(TrackChannels, ASequencedTrackKeepsItsOwnIndexWhileTheListsFollow)
{
    Velmora synth;
    synth.setTrackChannel(1, Velmora::kChannelOff);
    synth.getTrackState(1).seqActive = true;
    synth.setTrackChannel(1, 9);
    EXPECT_EQ(synth.getTrackState(1).channel.load(), 1);
    EXPECT_EQ(synth.getChannelTracks(9).back(), 1);
    EXPECT_EQ(std::count(synth.getChannelTracks(1).begin(), synth.getChannelTracks(1).end(), 1), 0);
}

TEST(TrackChannels, ArpeggiatorChannelIsNoticed)
{
    Velmora synth;
    EXPECT_TRUE(synth.isNoArpTrackSet());
    // At once, without a block: a stopped host runs none.
    synth.setParamValue(Velmora::trackParam(3, Velmora::kTrackChannel), Velmora::kArpChannel);
    EXPECT_FALSE(synth.isNoArpTrackSet());
    synth.setParamValue(Velmora::trackParam(3, Velmora::kTrackChannel), 2);
    EXPECT_TRUE(synth.isNoArpTrackSet());
    // A track a sequence holds listens on its own index.
    synth.getTrackState(5).seqActive = true;
    // For track index 5 its own index is 5, channel 6, the channel the arpeggiator needs, so the
    // check finds the track.
    EXPECT_FALSE(synth.isNoArpTrackSet());
}
