// The built plug-ins under a host's transport, through JUCE's VST 3 and LV2
// hosting with a play head of the test's own: bounces that repeat to the
// bit, recorded sequences that loop at their samples free-running and locked
// to the host, and the arpeggio on its track at the clock's rate.

#include <juce_audio_processors/juce_audio_processors.h>

#include "instrument/velmora.h"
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

    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::String identifier;
        if (isLv2())
        {
            auto lv2 = std::make_unique<juce::LV2PluginFormat>();
            lv2->searchPathsForPlugins(
                juce::FileSearchPath(juce::File(VELMORA_LV2_BUNDLE).getParentDirectory().getFullPathName()), true,
                false);
            format = std::move(lv2);
            identifier = VELMORA_LV2_URI;
        }
        else
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            identifier = juce::File(VELMORA_VST3_BUNDLE).getFullPathName();
        }
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile(types, identifier);
        if (types.size() != 1)
        {
            ADD_FAILURE() << GetParam() << " found " << types.size() << " plug-ins";
            return nullptr;
        }
        juce::String error;
        auto instance = format->createInstanceFromDescription(*types[0], kRate, kMaxBlock, error);
        EXPECT_NE(instance, nullptr) << error;
        if (instance != nullptr)
            instance->setPlayHead(&head);
        return instance;
    }

    static void setParam(juce::AudioPluginInstance& p, int index, double normalized)
    {
        const auto& all = p.getParameters();
        int first = 0;
        while (first < all.size() && all[first]->getName(64) != "Master Tune")
            ++first;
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

    // Samples where the output rises out of silence (at least `gap` samples
    // below the threshold before).
    static std::vector<int> onsets(const std::vector<float>& x, int gap = 200, float threshold = 1e-3f)
    {
        std::vector<int> found;
        int quiet = gap;
        for (size_t n = 0; n < x.size(); ++n)
        {
            if (std::abs(x[n]) > threshold)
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

INSTANTIATE_TEST_SUITE_P(Formats, Transport, ::testing::Values("VST3", "LV2"));
