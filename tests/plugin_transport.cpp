// The built plug-ins under a host's transport, through JUCE's VST 3 and LV2
// hosting and the CLAP plug-in in the tests' own host, with a play head of
// the test's own: bounces that repeat to the bit, recorded sequences that
// loop at their samples free-running and locked to the host, and the
// arpeggio on its track at the clock's rate.

#include <juce_audio_processors/juce_audio_processors.h>

#include "instrument/velmora.h"
#include "tests/clap_instance.h"
#include "tests/hosted_plugins.h"
#include "tests/test_midi.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 1024;
// Sequence ticks at 120 beats per minute and 192 per beat, in samples.
constexpr double kTick = 125.0;

// A transport that runs where the test says, as a host's does.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    bool playing = false;
    juce::int64 sample = 0;
    double beat = 0.0;
    double bpm = 120.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setTimeInSamples(sample);
        info.setPpqPosition(beat);
        info.setPpqPositionOfLastBarStart(std::floor(beat / 4.0) * 4.0);
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature { 4, 4 });
        return info;
    }

    void advance(int frames)
    {
        sample += frames;
        beat += frames / kRate * bpm / 60.0;
    }
};

struct Note
{
    juce::int64 at;
    int key;
    int velocity; // 0 for the note's end
    int channel = 1;
};

class Transport : public ::testing::TestWithParam<const char*>
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    bool isLv2() const { return std::string(GetParam()) == "LV2"; }
    bool isClap() const { return std::string(GetParam()) == "CLAP"; }

    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::String error;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        if (isClap())
            instance = ClapInstance::create(clapModuleUnderTest(), error);
        else
            instance = createHosted(GetParam(), kRate, kMaxBlock, error);
        EXPECT_NE(instance, nullptr) << error;
        if (instance != nullptr)
            instance->setPlayHead(&head);
        return instance;
    }

    static void setParam(juce::AudioPluginInstance& p, int index, double normalized)
    {
        const auto& all = p.getParameters();
        const int first = instrumentsFirstParameter(p);
        ASSERT_LT(first + index, all.size());
        all[first + index]->setValueNotifyingHost(static_cast<float>(normalized));
    }

    // Renders blocks of the given size, with the song's notes at their
    // samples of the transport, and returns the channel's output.
    std::vector<float> render(juce::AudioPluginInstance& p, juce::int64 frames, int block,
                              const std::vector<Note>& song = {}, int channel = 0, double bpmAfter = 0.0,
                              juce::int64 tempoChangeAt = -1)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(p.getTotalNumOutputChannels(), block);
        for (juce::int64 done = 0; done < frames;)
        {
            const int n = static_cast<int>(std::min<juce::int64>(block, frames - done));
            if (tempoChangeAt >= 0 && head.sample >= tempoChangeAt)
                head.bpm = bpmAfter;
            buffer.setSize(buffer.getNumChannels(), n, false, false, true);
            buffer.clear();
            juce::MidiBuffer midi;
            for (const Note& note : song)
                if (note.at >= head.sample && note.at < head.sample + n)
                    midi.addEvent(note.velocity > 0
                                      ? juce::MidiMessage::noteOn(note.channel, note.key,
                                                                  static_cast<juce::uint8>(note.velocity))
                                      : juce::MidiMessage::noteOff(note.channel, note.key),
                                  static_cast<int>(note.at - head.sample));
            p.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(channel), buffer.getReadPointer(channel) + n);
            done += n;
            if (head.playing)
                head.advance(n);
        }
        return out;
    }

    // Restores the instrument's state as a host keeps it in a song: inside
    // what its VST 3 host (an XML of the component's and controller's
    // states) or its LV2 host (a preset description with the state as text)
    // saves around it; a CLAP host keeps the plug-in's bytes as they are.
    void restoreSong(juce::AudioPluginInstance& p, const juce::MemoryBlock& instrumentState)
    {
        if (isClap())
        {
            p.setStateInformation(instrumentState.getData(), static_cast<int>(instrumentState.getSize()));
            return;
        }
        juce::MemoryBlock saved;
        p.getStateInformation(saved);
        const auto encoded = instrumentState.toBase64Encoding();
        if (isLv2())
        {
            auto text = saved.toString();
            const auto key = text.indexOf(":StateString> \"") + 15;
            const auto end = text.indexOfChar(key, '"');
            ASSERT_GT(key, 15);
            ASSERT_GT(end, key);
            text = text.substring(0, key) + encoded + text.substring(end);
            p.setStateInformation(text.toRawUTF8(), static_cast<int>(text.getNumBytesAsUTF8()));
            return;
        }
        auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_NE(xml, nullptr);
        auto* component = xml->getChildByName("IComponent");
        ASSERT_NE(component, nullptr);
        component->deleteAllTextElements();
        component->addTextElement(encoded);
        juce::MemoryBlock song;
        juce::AudioProcessor::copyXmlToBinary(*xml, song);
        p.setStateInformation(song.getData(), static_cast<int>(song.getSize()));
    }

    // Samples where the output rises out of silence: a voice that has ended
    // leaves exact zeros, and a note's first sample is not zero.
    static std::vector<int> onsets(const std::vector<float>& x, int gap = 200)
    {
        std::vector<int> found;
        int quiet = gap;
        for (size_t n = 0; n < x.size(); ++n)
        {
            if (x[n] != 0.0f)
            {
                if (quiet >= gap)
                    found.push_back(static_cast<int>(n));
                quiet = 0;
            }
            else
            {
                ++quiet;
            }
        }
        return found;
    }

    // Track 1 plays a bass program with noise and a fast LFO on its pitch.
    static void setUpSong(juce::AudioPluginInstance& p)
    {
        setParam(p, Velmora::trackParam(0, Velmora::kTrackPrg), 4.0 / 99.0);
        setParam(p, Velmora::voiceParam(0, Voice::kNoiseMix), 96.0 / 255.0);
        setParam(p, Velmora::voiceParam(0, Voice::kLfoToOsc), 1.0);
        setParam(p, Velmora::voiceParam(0, Voice::kLfoAmount), 1.0);
        setParam(p, Velmora::voiceParam(0, Voice::kLfoFrequency), 200.0 / 255.0);
    }

    TestPlayHead head;

private:
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> Transport::juceInit;

// A bass line with the noise and the LFO in the sound, notes off the block
// and tick grids.
const std::vector<Note> kSong = { { 100, 36, 110 },    { 9000, 36, 0 },     { 9001, 48, 90 },  { 20000, 48, 0 },
                                  { 20000, 43, 100 },  { 33333, 43, 0 },    { 40007, 36, 127 }, { 40007, 55, 80 },
                                  { 52111, 36, 0 },    { 52111, 55, 0 },    { 60000, 41, 64 }, { 70000, 41, 0 } };
constexpr juce::int64 kSongLength = 84000;

} // namespace

TEST_P(Transport, ASongRendersToTheSameBitsWhateverRanBeforeAndWhateverTheBlockSize)
{
    struct Run
    {
        juce::int64 idle;
        int block;
    };
    auto bounce = [&](const Run& run, bool transport, const juce::MemoryBlock* state) {
        auto p = create();
        if (p == nullptr)
            return std::vector<float> {};
        if (state != nullptr)
            p->setStateInformation(state->getData(), static_cast<int>(state->getSize()));
        else
            setUpSong(*p);
        p->prepareToPlay(kRate, run.block);
        head = TestPlayHead {};
        render(*p, run.idle, run.block);
        head.playing = transport;
        auto out = render(*p, kSongLength, run.block, kSong);
        p->releaseResources();
        return out;
    };

    const auto reference = bounce({ 0, 512 }, true, nullptr);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kSongLength));
    double energy = 0.0;
    for (float s : reference)
        energy += s * s;
    ASSERT_GT(energy, 1.0) << "the song sounds";

    for (const Run& run : { Run { 1000, 64 }, Run { 12345, 1024 }, Run { 777, 333 } })
    {
        const auto again = bounce(run, true, nullptr);
        int differ = 0;
        for (size_t n = 0; n < again.size() && n < reference.size(); ++n)
            differ += again[n] != reference[n] ? 1 : 0;
        EXPECT_EQ(differ, 0) << "after " << run.idle << " idle samples in blocks of " << run.block;
    }

    // A song saved and restored into a new instance bounces the same.
    juce::MemoryBlock state;
    {
        auto p = create();
        ASSERT_NE(p, nullptr);
        setUpSong(*p);
        p->prepareToPlay(kRate, 512);
        render(*p, 512, 512);
        p->getStateInformation(state);
        p->releaseResources();
    }
    EXPECT_TRUE(bounce({ 4321, 256 }, true, &state) == reference) << "restored song";

    // Without a transport the instrument runs free, as a live player hears
    // it: there the idle time before does show.
    EXPECT_FALSE(bounce({ 12345, 512 }, false, nullptr) == bounce({ 0, 512 }, false, nullptr));
}

namespace
{
// A song with sequence A recorded from MIDI in an instrument of the test's
// own: three notes of track 1, the recording stopped into a four-beat loop.
struct RecordedSong
{
    juce::MemoryBlock state;
    std::vector<int> noteTicks;
    int length = 0;
};

RecordedSong recordSong(bool syncToHost)
{
    constexpr int kBlock = 480;
    Velmora synth;
    synth.SetSampleRate(kRate);
    synth.SetBlockSize(kBlock);
    synth.OnReset();
    for (int t = 1; t < Velmora::kNumTracks; ++t)
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackChannel), Velmora::kChannelOff);
    // Short notes that end in silence, so each start shows on its own.
    synth.setParamValue(Velmora::voiceParam(0, Voice::kAmpEnvAttack), 0);
    synth.setParamValue(Velmora::voiceParam(0, Voice::kAmpEnvRelease), 0);
    renderBlock(synth, kBlock);

    synth.setRecording(true);
    synth.setVelmoraMode(Velmora::kModeSequenceA);
    int now = 0;
    auto renderTo = [&](int sample) {
        while (now + kBlock <= sample)
        {
            renderBlock(synth, kBlock);
            now += kBlock;
        }
    };
    auto midiAt = [&](int sample, int status, int key, int velocity) {
        renderTo(sample);
        synth.ProcessMidiMsg(midiMessage(sample - now, status, key, velocity));
    };
    const int start = 4800;
    const int beat = 24000;
    for (const int at : { 0, beat, beat + beat / 2 })
    {
        midiAt(start + at, 0x90, 60, 100);
        midiAt(start + at + 3000, 0x80, 60, 0);
    }
    renderTo(start + 3 * beat + beat * 6 / 10);
    synth.seqStopRecording();
    renderBlock(synth, kBlock);
    if (syncToHost)
        synth.setParamValue(Velmora::kSyncToHost, 1.0); // at "Speed" 120: "1/4"
    renderBlock(synth, kBlock);

    RecordedSong song;
    const Sequence& a = synth.getSequenceA();
    for (int i = 0; i < a.size(); ++i)
        if ((a.at(i).mStatus >> 4) == 0x9)
            song.noteTicks.push_back(a.at(i).mOffset);
    song.length = a.getLength();
    IByteChunk chunk;
    synth.SerializeState(chunk);
    song.state.replaceAll(chunk.GetData(), static_cast<size_t>(chunk.Size()));
    return song;
}

::testing::AssertionResult startsAt(const std::vector<int>& found, const std::vector<double>& expected)
{
    if (found.size() < expected.size())
        return ::testing::AssertionFailure() << found.size() << " note starts, " << expected.size() << " expected";
    for (size_t i = 0; i < expected.size(); ++i)
        if (found[i] < expected[i] || found[i] > expected[i] + 1.0)
            return ::testing::AssertionFailure() << "note " << i << " starts at " << found[i] << ", expected "
                                                 << expected[i];
    return ::testing::AssertionSuccess();
}
} // namespace

TEST_P(Transport, ARecordedSequenceLoopsAtItsSamplesOnItsOwnClock)
{
    const RecordedSong song = recordSong(false);
    ASSERT_EQ(song.noteTicks.size(), 3u);
    ASSERT_EQ(song.length, 768);
    auto p = create();
    ASSERT_NE(p, nullptr);
    restoreSong(*p, song.state);
    p->prepareToPlay(kRate, 512);
    // No transport: the sequence starts with the first block, on its own.
    const auto found = onsets(render(*p, 3 * 96000, 512));
    std::vector<double> expected;
    for (int pass = 0; pass < 3; ++pass)
        for (const int tick : song.noteTicks)
            expected.push_back(found.empty() ? 0.0 : found[0] + (pass * song.length + tick - song.noteTicks[0]) * kTick);
    EXPECT_TRUE(startsAt(found, expected));
    p->releaseResources();
}

TEST_P(Transport, ARestoredSequenceLockedToTheHostPlaysOnItsBeatsAndFollowsATempoChange)
{
    const RecordedSong song = recordSong(true);
    ASSERT_EQ(song.noteTicks.size(), 3u);
    auto p = create();
    ASSERT_NE(p, nullptr);
    restoreSong(*p, song.state);
    p->prepareToPlay(kRate, 512);
    render(*p, 2000, 500); // stopped
    head.playing = true;
    // 120 beats per minute for the first pass, then 150 from its end on.
    const auto found = onsets(render(*p, 96000 + 2 * 76800, 500, {}, 0, 150.0, 96000));
    std::vector<double> expected;
    for (const int tick : song.noteTicks)
        expected.push_back(tick * kTick);
    for (int pass = 0; pass < 2; ++pass)
        for (const int tick : song.noteTicks)
            expected.push_back(96000 + (pass * song.length + tick) * kTick * 120.0 / 150.0);
    EXPECT_TRUE(startsAt(found, expected));
    p->releaseResources();
}

TEST_P(Transport, TheArpeggioPlaysOnTrackSixAtTheClocksRate)
{
    auto p = create();
    ASSERT_NE(p, nullptr);
    setParam(*p, Velmora::voiceParam(5, Voice::kAmpEnvAttack), 0.0);
    setParam(*p, Velmora::voiceParam(5, Voice::kAmpEnvRelease), 0.0);
    setParam(*p, Velmora::kSyncToHost, 1.0);
    setParam(*p, Velmora::kSpeed, 3.0 / 13.0); // "1/4"
    setParam(*p, Velmora::kMode, Velmora::kModeArpUpDown / 6.0);
    p->prepareToPlay(kRate, 512);
    render(*p, 1024, 512);
    head.playing = true;
    const std::vector<Note> held = { { 0, 64, 100 }, { 0, 60, 100 }, { 0, 67, 100 } };
    const auto track6 = render(*p, 8 * 12000, 512, held, 12);
    // A step every 96 ticks, sounding for the first half.
    const auto found = onsets(track6);
    std::vector<double> expected;
    for (int step = 1; step < 8; ++step)
        expected.push_back(found.empty() ? 0.0 : found[0] + step * 96 * kTick);
    EXPECT_TRUE(startsAt(std::vector<int>(found.begin() + (found.empty() ? 0 : 1), found.end()), expected));

    // Up and back down: 60 64 67 64, by the pitch of each step.
    auto hz = [&](int from) {
        int crossings = 0;
        for (int n = from + 1000; n < from + 5000; ++n)
            crossings += (track6[static_cast<size_t>(n - 1)] < 0.0f) != (track6[static_cast<size_t>(n)] < 0.0f) ? 1 : 0;
        return crossings / 2.0 * kRate / 4000.0;
    };
    ASSERT_GE(found.size(), 4u);
    const double base = hz(found[0]);
    const double ratios[] = { 1.0, std::pow(2.0, 4 / 12.0), std::pow(2.0, 7 / 12.0), std::pow(2.0, 4 / 12.0) };
    for (int step = 0; step < 4; ++step)
        EXPECT_NEAR(hz(found[static_cast<size_t>(step)]) / base, ratios[step], 0.03) << "step " << step;
    EXPECT_TRUE(onsets(render(*p, 512, 512, {}, 2)).empty()) << "track 1 stays silent";
    p->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, Transport, ::testing::ValuesIn(kHostedFormats));
// The CLAP plug-in in the tests' own host, its play head as transport events.
INSTANTIATE_TEST_SUITE_P(Clap, Transport, ::testing::Values("CLAP"));

// A host's value sounds and reads the same in every format, in the modelled
// instrument's resolution too (where 240 to 255 act as 240 and show 15).
// Hosts name an integer's value each in their format's way: a VST 3 host as
// a point from 0 to 1 (the nearest integer counts), an LV2 host as an
// integer (JUCE's LV2 host cuts its own point down to one), a CLAP host as
// the number itself. A quarter step above the integer names it in all three.
TEST(Formats, AHostsValueSoundsAndReadsTheSameInEveryFormat)
{
    const juce::ScopedJuceInitialiser_GUI init;
    struct Case
    {
        int position;
        int value;
        const char* shown; // by the instrument, in the compatible resolution
    };
    const Case cases[] = { { Voice::kOscEnvAmount, 240, "15" }, { Voice::kOscEnvAmount, 239, "14" },
                           { Voice::kCutoff, 127, "63" },       { Voice::kCutoff, 40, "20" },
                           { Voice::kResonance, 255, "63" },    { Voice::kOscEnvDecay, 15, "0" } };
    constexpr int kBlocks = 24;
    for (const Case& c : cases)
    {
        const int index = Velmora::voiceParam(0, c.position);
        SCOPED_TRACE("parameter " + std::to_string(index) + " at " + std::to_string(c.value));
        const double point = (c.value + 0.25) / 255.0;
        std::vector<std::vector<float>> renders;
        for (const char* name : kHostedFormats)
        {
            juce::String error;
            auto p = createHosted(name, kRate, 512, error);
            ASSERT_NE(p, nullptr) << error;
            const auto& all = p->getParameters();
            const int first = instrumentsFirstParameter(*p);
            ASSERT_LT(first + index, all.size());
            auto* param = all[first + index];
            param->setValueNotifyingHost(static_cast<float>(point));
            if (std::string(name) == "VST3")
                EXPECT_EQ(param->getCurrentValueAsText().toStdString(), c.shown);
            p->prepareToPlay(kRate, 512);
            juce::AudioBuffer<float> buffer(p->getTotalNumOutputChannels(), 512);
            std::vector<float> out;
            for (int block = 0; block < kBlocks; ++block)
            {
                juce::MidiBuffer midi;
                if (block == 1)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 48, static_cast<juce::uint8>(100)), 10);
                buffer.clear();
                p->processBlock(buffer, midi);
                out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
            }
            p->releaseResources();
            renders.push_back(std::move(out));
        }

        ClapHost clap(clapModuleUnderTest());
        ASSERT_TRUE(clap.create("com.example.quenvale.velmora"));
        ASSERT_TRUE(clap.activate(kRate, 512));
        char text[64] = {};
        ASSERT_TRUE(clap.params->value_to_text(clap.plugin, static_cast<clap_id>(index), c.value, text, sizeof text));
        EXPECT_STREQ(text, c.shown);
        clap.setParam(0, static_cast<clap_id>(index), c.value);
        std::vector<float> out;
        for (int block = 0; block < kBlocks; ++block)
        {
            if (block == 1)
                clap.midi(10, 0x90, 48, 100);
            ASSERT_EQ(clap.process(512), CLAP_PROCESS_CONTINUE);
            out.insert(out.end(), clap.channels[0].begin(), clap.channels[0].begin() + 512);
        }
        renders.push_back(std::move(out));

        for (std::size_t r = 1; r < renders.size(); ++r)
            EXPECT_EQ(renders[r], renders[0]) << "format " << r << " plays otherwise than the VST 3";
    }
}
