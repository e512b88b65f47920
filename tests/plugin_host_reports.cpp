// What a host reads after it changes a parameter whose handling makes the
// instrument set parameters of its own accord (a mode request turned into a
// return to "Normal", "Link Programs" switched by a stack, a linked track's
// sound): the instrument's value, in VST 3 and LV2 alike, with the host's
// transport stopped or running. Loaded through JUCE's hosting code, blocks on
// an audio thread of their own as in a real host.

#include <juce_audio_processors/juce_audio_processors.h>

#include "instrument/velmora.h"
#include "tests/test_render.h"

#include <gtest/gtest.h>

#include "tests/host_messages.h"
#include "tests/hosted_plugins.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kNormal = Velmora::kModeNormal, kSeqA = Velmora::kModeSequenceA, kSeqB = Velmora::kModeSequenceB,
              kArpUpDown = Velmora::kModeArpUpDown, kStackA = Velmora::kModeStackA, kStackB = Velmora::kModeStackB;
constexpr int kMode = Velmora::kMode, kLink = Velmora::kLinkPrograms;
const int kCutoff1 = Velmora::voiceParam(0, Voice::kCutoff);
const int kCutoff3 = Velmora::voiceParam(2, Voice::kCutoff);

struct Set
{
    int index;
    double plain;
    int controller = -1; // or a MIDI controller on channel 1, plain its value
};

Set cc(int controller, int value)
{
    return { -1, static_cast<double>(value), controller };
}

// Controllers learned in the settings file: 20 moves "Mode", 74 track 1's
// cutoff.
constexpr int kModeCc = 20, kCutoffCc = 74;

struct Case
{
    const char* name;
    bool sequenceBHoldsNotes;
    std::vector<Set> host;   // what the host sets or plays, one after another, each followed by blocks
    std::vector<Set> reads;  // what the host reads afterwards
    int sounding = -1;       // 1: the last block sounds (a sequence plays), 0: silent throughout
};

// Sequences of one long note on track 1, so that a playing one is heard.
void putNote(Sequence& sequence)
{
    IMidiMsg on;
    on.mStatus = 0x90;
    on.mData1 = 60;
    on.mData2 = 100;
    sequence.insert(on);
    sequence.setLength(192 * 16);
}

class PlayHead : public juce::AudioPlayHead
{
public:
    explicit PlayHead(bool running) : playing(running) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setBpm(120.0);
        info.setTimeInSamples(samples);
        info.setPpqPosition(static_cast<double>(samples) / 24000.0);
        return info;
    }
    void advance(int frames) { samples += playing ? frames : 0; }

private:
    const bool playing;
    juce::int64 samples = 0;
};

struct Format
{
    const char* name;
    bool transportRunning;
};

class HostReads : public ::testing::TestWithParam<std::tuple<Format, Case>>
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    void SetUp() override
    {
        // The song the case starts from, as the startup bank's first preset:
        // sequence A (and B) hold notes. The same song in-process is told
        // what the host does, and holds what the host must read.
        settings = settingsFile();
        ASSERT_TRUE(settings.getParentDirectory().createDirectory());
        ASSERT_TRUE(settings.replaceWithText("[MIDI Control]\nCC20=4\nCC74=100\n"));
        reference = std::make_unique<Velmora>("");
        Velmora& song = *reference;
        song.SetSampleRate(48000.0);
        song.SetBlockSize(512);
        song.OnReset();
        song.loadInitialBank();
        putNote(song.getSequenceA());
        if (std::get<1>(GetParam()).sequenceBHoldsNotes)
            putNote(song.getSequenceB());
        song.ModifyCurrentPreset();
        bank = testHome().getChildFile("host-reads.fxb");
        ASSERT_TRUE(song.SaveBankAsFXB(bank.getFullPathName().toStdString()));
        ASSERT_TRUE(settings.appendText("[Startup Bank]\nFile=" + bank.getFullPathName() + "\n"));

        const Format format = std::get<0>(GetParam());
        const HostedFormat hosting = hostedFormat(format.name);
        juce::OwnedArray<juce::PluginDescription> types;
        hosting.format->findAllTypesForFile(types, hosting.identifier);
        ASSERT_EQ(types.size(), 1);
        juce::String error;
        plugin = hosting.format->createInstanceFromDescription(*types[0], 48000.0, 512, error);
        ASSERT_NE(plugin, nullptr) << error;
        const auto& all = plugin->getParameters();
        first = instrumentsFirstParameter(*plugin);
        ASSERT_LE(first + Velmora::kNumParams, all.size());

        playHead = std::make_unique<PlayHead>(format.transportRunning);
        plugin->setPlayHead(playHead.get());
        plugin->prepareToPlay(48000.0, 512);
        settle();
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        settings.deleteFile();
        bank.deleteFile();
    }

    juce::AudioProcessorParameter& param(int index) { return *plugin->getParameters()[first + index]; }

    // A host exchanges normalised values; the instrument's own parameter
    // objects know the ranges.
    double readPlain(int index) { return reference->GetParam(index)->FromNormalized(param(index).getValue()); }

    void hostDoes(const Set& set)
    {
        if (set.controller >= 0)
        {
            const auto message = juce::MidiMessage::controllerEvent(1, set.controller, static_cast<int>(set.plain));
            nextMidi.addEvent(message, 0);
            IMidiMsg msg;
            msg.mStatus = message.getRawData()[0];
            msg.mData1 = message.getRawData()[1];
            msg.mData2 = message.getRawData()[2];
            reference->ProcessMidiMsg(msg);
        }
        else
        {
            const float normalized = static_cast<float>(reference->GetParam(set.index)->ToNormalized(set.plain));
            param(set.index).beginChangeGesture();
            param(set.index).setValueNotifyingHost(normalized);
            param(set.index).endChangeGesture();
            reference->SetParameterFromHost(set.index, normalized);
        }
        renderBlock(*reference, 512);
    }

    // Blocks on an audio thread with the message thread running between
    // them, as a host plays; the peak of the sum output in the last block
    // and in all of them.
    std::pair<float, float> settle(int blocks = 6)
    {
        float peak = 0.0f, last = 0.0f;
        juce::AudioBuffer<float> buffer(plugin->getTotalNumOutputChannels(), 512);
        for (int block = 0; block < blocks; ++block)
        {
            std::thread audio([&] {
                juce::MidiBuffer midi;
                midi.swapWith(nextMidi);
                buffer.clear();
                plugin->processBlock(buffer, midi);
                playHead->advance(512);
            });
            audio.join();
            last = buffer.getMagnitude(0, 0, 512);
            peak = std::max(peak, last);
            pumpMessages(60);
        }
        pumpMessages(150);
        return { last, peak };
    }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<PlayHead> playHead;
    int first = 0;
    std::unique_ptr<Velmora> reference;
    juce::MidiBuffer nextMidi;
    juce::File settings, bank;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> HostReads::juceInit;

const Case kCases[] = {
    { "StackAThenAnArpeggiatorReturnsToNormal", true, { { kMode, kStackA }, { kMode, kArpUpDown } },
      { { kMode, kNormal }, { kLink, 1 } } },
    { "SequenceAPlayingThenSequenceBStops", true, { { kMode, kSeqA }, { kMode, kSeqB } }, { { kMode, kNormal } } },
    { "SequenceBAskedAgainStartsIt", true, { { kMode, kSeqA }, { kMode, kSeqB }, { kMode, kSeqB } },
      { { kMode, kSeqB } }, 1 },
    { "StackAThenSequenceAReturnsToNormalWithLinkOn", true, { { kMode, kStackA }, { kMode, kSeqA } },
      { { kMode, kNormal }, { kLink, 1 } } },
    { "AnEmptySequenceBRefusedKeepsTheRequest", false, { { kMode, kSeqB } }, { { kMode, kSeqB } }, 0 },
    { "AStackEnteredSwitchesLinkOff", true, { { kMode, kStackB } }, { { kMode, kStackB }, { kLink, 0 } } },
    { "StackBLeftByTheHostSwitchesLinkOn", true, { { kMode, kStackB }, { kMode, kNormal } },
      { { kMode, kNormal }, { kLink, 1 } } },
    { "AnArpeggiatorFromASequenceReturnsToNormal", true, { { kMode, kSeqA }, { kMode, kArpUpDown } },
      { { kMode, kNormal } } },
    { "AControllerEntersStackA", true, { cc(kModeCc, 106) }, { { kMode, kStackA }, { kLink, 0 } } },
    // With "Link Programs" on, tracks outside a sequence are linked.
    { "ALearnedControllersCutoffMovesTheLinkedTracks", true, { cc(kCutoffCc, 20) }, { { kCutoff3, 40 } } },
    { "ALinkedTracksCutoffFollows", true, { { kCutoff1, 40 } }, { { kCutoff1, 40 }, { kCutoff3, 40 } } },
};

void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.name << (format.transportRunning ? ", transport running" : ", transport stopped");
}
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Each hosted format with the transport stopped and running.
std::vector<Format> formats()
{
    std::vector<Format> all;
    for (const char* name : kHostedFormats)
        for (const bool running : { false, true })
            all.push_back({ name, running });
    return all;
}
} // namespace

TEST_P(HostReads, TheInstrumentsOwnValuesAfterItsChanges)
{
    const Case& c = std::get<1>(GetParam());
    float last = 0.0f, peak = 0.0f;
    for (const Set& set : c.host)
    {
        hostDoes(set);
        const auto [lastBlock, anyBlock] = settle();
        last = lastBlock;
        peak = std::max(peak, anyBlock);
    }
    for (const Set& read : c.reads)
        EXPECT_NEAR(readPlain(read.index), read.plain, 1e-3) << param(read.index).getName(64);
    // Everything else the instrument set of its own accord (programs loaded
    // by a stack, linked tracks) reaches the host too.
    std::string differ;
    for (int index = 0; index < Velmora::kNumParams; ++index)
        if (std::abs(param(index).getValue() - reference->GetParam(index)->GetNormalized()) > 1e-6)
            differ += " " + param(index).getName(64).toStdString();
    EXPECT_EQ(differ, "") << "the host reads other values than the instrument's";
    if (c.sounding == 1)
        EXPECT_GT(last, 1e-4f) << "the sequence plays";
    if (c.sounding == 0)
        EXPECT_LT(peak, 1e-6f) << "nothing plays";
}

INSTANTIATE_TEST_SUITE_P(, HostReads, ::testing::Combine(::testing::ValuesIn(formats()), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             const Format& format = std::get<0>(info.param);
                             return std::string(format.name) + (format.transportRunning ? "Playing" : "Stopped")
                                  + "_" + std::get<1>(info.param).name;
                         });
