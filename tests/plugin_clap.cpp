// The built Velmora.clap in a host of the tests' own (clap_host.h), beside
// the built VST 3 in JUCE's hosting: the same descriptor, ports, parameters,
// notes at their samples, changes both ways, the same state bytes and the
// same sound, and refusals instead of crashes for a host's bad input.

#include <juce_audio_processors/juce_audio_processors.h>

#include "instrument/velmora.h"
#include "tests/clap_host.h"
#include "tests/hosted_plugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;
constexpr char kId[] = "com.example.quenvale.velmora";

class Clap : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    void SetUp() override
    {
        host = std::make_unique<ClapHost>(clapModuleUnderTest());
        ASSERT_TRUE(host->create(kId)) << clapModuleUnderTest().getFullPathName();
    }

    // The built VST 3 through JUCE's hosting.
    static std::unique_ptr<juce::AudioPluginInstance> createVst3()
    {
        juce::String error;
        auto instance = createHosted("VST3", kRate, static_cast<int>(kBlock), error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    // The VST 3's own state bytes (the component's), as a host stores them:
    // the instrument's state, then JUCE's wrapper's record of its bypass
    // switch, which ends with its name.
    static std::vector<std::uint8_t> vst3State(juce::AudioPluginInstance& p)
    {
        juce::MemoryBlock wrapped;
        p.getStateInformation(wrapped);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(wrapped.getData(), static_cast<int>(wrapped.getSize()));
        juce::MemoryBlock component;
        if (xml == nullptr || xml->getChildByName("IComponent") == nullptr
            || !component.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText()))
            return {};
        const auto* bytes = static_cast<const std::uint8_t*>(component.getData());
        return { bytes, bytes + component.getSize() };
    }

    static std::vector<std::uint8_t> withoutWrapperRecord(std::vector<std::uint8_t> state)
    {
        static const std::string tag = "JUCEPrivateData";
        if (state.size() < tag.size() + 16
            || std::memcmp(state.data() + state.size() - tag.size(), tag.data(), tag.size()) != 0)
            return {};
        std::uint64_t recordSize = 0;
        std::memcpy(&recordSize, state.data() + state.size() - tag.size() - 8, 8);
        const std::uint64_t trailer = recordSize + tag.size() + 16;
        if (trailer > state.size())
            return {};
        state.resize(state.size() - trailer);
        return state;
    }

    static void setVst3State(juce::AudioPluginInstance& p, const std::vector<std::uint8_t>& bytes)
    {
        juce::XmlElement xml("VST3PluginState");
        xml.createNewChildElement("IComponent")
            ->addTextElement(juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary(xml, wrapped);
        p.setStateInformation(wrapped.getData(), static_cast<int>(wrapped.getSize()));
    }

    double value(clap_id id) const
    {
        double v = -1.0;
        EXPECT_TRUE(host->params->get_value(host->plugin, id, &v)) << id;
        return v;
    }

    std::string text(clap_id id, double v) const
    {
        char buffer[256] = {};
        if (!host->params->value_to_text(host->plugin, id, v, buffer, sizeof buffer))
            return "<refused>";
        return buffer;
    }

    std::unique_ptr<ClapHost> host;

private:
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> Clap::juceInit;

bool hasFeature(const clap_plugin_descriptor_t& d, const char* feature)
{
    for (auto* const* f = d.features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp(*f, feature) == 0)
            return true;
    return false;
}
} // namespace

// As a host's scanner reads the module: one plug-in, described.
TEST(ClapEntry, ListsOneInstrumentAndCreatesOnlyIt)
{
    ClapHost host(clapModuleUnderTest());
    ASSERT_NE(host.entryPoint(), nullptr) << "no clap_entry in " << clapModuleUnderTest().getFullPathName();
    EXPECT_EQ(host.entryPoint()->clap_version.major, 1u);
    ASSERT_NE(host.pluginFactory(), nullptr);
    EXPECT_EQ(host.entryPoint()->get_factory("clap.no-such-factory"), nullptr);
    const auto* factory = host.pluginFactory();
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, kId);
    EXPECT_STREQ(d->name, "Velmora");
    EXPECT_STREQ(d->vendor, "Quenvale");
    EXPECT_STREQ(d->version, VELMORA_VERSION);
    for (const char* feature : { "instrument", "synthesizer", "stereo" })
        EXPECT_TRUE(hasFeature(*d, feature)) << feature;
    EXPECT_FALSE(host.create("com.example.other"));
    EXPECT_TRUE(host.create(kId));
}

TEST_F(Clap, HasTheVst3sOutputsANoteInputAndMidiThru)
{
    const auto* audio = host->extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->count(host->plugin, true), 0u);
    ASSERT_EQ(audio->count(host->plugin, false), 7u);
    auto vst3 = createVst3();
    ASSERT_NE(vst3, nullptr);
    for (std::uint32_t port = 0; port < 7; ++port)
    {
        clap_audio_port_info_t info {};
        ASSERT_TRUE(audio->get(host->plugin, port, false, &info));
        EXPECT_EQ(info.id, port);
        EXPECT_EQ(std::string(info.name), vst3->getBus(false, static_cast<int>(port))->getName().toStdString());
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        EXPECT_EQ((info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0, port == 0) << port;
        if (port == 0)
            EXPECT_STREQ(info.name, "Sum");
    }
    clap_audio_port_info_t none {};
    EXPECT_FALSE(audio->get(host->plugin, 7, false, &none));
    EXPECT_FALSE(audio->get(host->plugin, 0, true, &none));

    const auto* notes = host->extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->count(host->plugin, true), 1u);
    ASSERT_EQ(notes->count(host->plugin, false), 1u);
    clap_note_port_info_t in {}, out {};
    ASSERT_TRUE(notes->get(host->plugin, 0, true, &in));
    ASSERT_TRUE(notes->get(host->plugin, 0, false, &out));
    EXPECT_EQ(in.supported_dialects & (CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI),
              CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
    EXPECT_STREQ(out.name, "MIDI Thru");
    const auto* latency = host->extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(host->plugin), 0u);
}

// Every parameter under the VST 3's id, name and steps, in its group, with
// the texts the VST 3 shows read back to the same value.
TEST_F(Clap, TheParametersAreTheVst3sWithItsTextsBothWays)
{
    auto vst3 = createVst3();
    ASSERT_NE(vst3, nullptr);
    const int first = instrumentsFirstParameter(*vst3);
    const auto& vstParams = vst3->getParameters();
    ASSERT_EQ(host->params->count(host->plugin), static_cast<std::uint32_t>(Velmora::kNumParams));
    ASSERT_LE(first + Velmora::kNumParams, vstParams.size());
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(Velmora::kNumParams); ++i)
    {
        SCOPED_TRACE("parameter " + std::to_string(i));
        clap_param_info_t info {};
        ASSERT_TRUE(host->params->get_info(host->plugin, i, &info));
        auto* vstParam = vstParams[first + static_cast<int>(i)];
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(std::string(info.name), vstParam->getName(256).toStdString());
        const bool vstStepped = vstParam->getNumSteps() != juce::AudioProcessor::getDefaultNumParameterSteps();
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, vstStepped);
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_LE(info.min_value, info.default_value);
        EXPECT_LE(info.default_value, info.max_value);
        EXPECT_EQ(text(i, value(i)), vstParam->getCurrentValueAsText().toStdString());
        EXPECT_EQ(text(i, info.min_value), vstParam->getText(0.0f, 256).toStdString());
        EXPECT_EQ(text(i, info.max_value), vstParam->getText(1.0f, 256).toStdString());
        for (const float normalised : { 0.0f, 0.37f, 1.0f })
        {
            const std::string shown = vstParam->getText(normalised, 256).toStdString();
            double read = 0.0;
            ASSERT_TRUE(host->params->text_to_value(host->plugin, i, shown.c_str(), &read)) << shown;
            EXPECT_EQ(text(i, read), shown);
        }
    }
    clap_param_info_t cutoff {};
    ASSERT_TRUE(host->params->get_info(host->plugin, static_cast<std::uint32_t>(Velmora::voiceParam(0, 19)), &cutoff));
    EXPECT_STREQ(cutoff.name, "(1) Filter Cutoff");
    EXPECT_STREQ(cutoff.module, "Track 1 Sound/Filter");
    clap_param_info_t mode {};
    ASSERT_TRUE(host->params->get_info(host->plugin, 4, &mode));
    EXPECT_NE(mode.flags & CLAP_PARAM_IS_ENUM, 0u) << "the mode is a list";
}

// A CLAP note and the MIDI note at the same sample sound the same, from
// that sample on, as a VST 3 note there does.
TEST_F(Clap, NotesPlayFromTheirSamplesInEitherDialect)
{
    ClapHost midiHost(clapModuleUnderTest());
    ASSERT_TRUE(midiHost.create(kId));
    ASSERT_TRUE(host->activate(kRate, kBlock));
    ASSERT_TRUE(midiHost.activate(kRate, kBlock));
    host->noteOn(100, 69, 100.0 / 127.0);
    midiHost.midi(100, 0x90, 69, 100);
    for (int block = 0; block < 8; ++block)
    {
        if (block == 4)
        {
            host->noteOff(300, 69);
            midiHost.midi(300, 0x80, 69, 0);
        }
        ASSERT_EQ(host->process(kBlock), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ(midiHost.process(kBlock), CLAP_PROCESS_CONTINUE);
        for (int ch = 0; ch < 14; ++ch)
            ASSERT_EQ(host->channels[static_cast<std::size_t>(ch)], midiHost.channels[static_cast<std::size_t>(ch)])
                << "block " << block << ", channel " << ch;
        if (block == 0)
        {
            const auto& sum = host->channels[0];
            int onset = -1;
            for (std::size_t n = 0; n < sum.size() && onset < 0; ++n)
                if (sum[n] != 0.0f)
                    onset = static_cast<int>(n);
            EXPECT_GE(onset, 100);
            EXPECT_LE(onset, 101);
        }
    }
    // MIDI Thru is off: nothing echoed.
    for (const auto& s : host->sent)
        EXPECT_NE(s.type, CLAP_EVENT_MIDI);
}

// A change at a sample inside a block sounds as if the block had ended
// there: the same bits as two blocks with the change between them.
TEST_F(Clap, AHostChangeAppliesAtItsSample)
{
    ClapHost split(clapModuleUnderTest());
    ASSERT_TRUE(split.create(kId));
    ASSERT_TRUE(host->activate(kRate, kBlock));
    ASSERT_TRUE(split.activate(kRate, kBlock));
    const clap_id cutoff = static_cast<clap_id>(Velmora::voiceParam(0, 19));
    host->noteOn(0, 57, 1.0);
    split.noteOn(0, 57, 1.0);
    ASSERT_EQ(host->process(kBlock), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(split.process(kBlock), CLAP_PROCESS_CONTINUE);

    host->setParam(200, cutoff, 40.0);
    ASSERT_EQ(host->process(kBlock), CLAP_PROCESS_CONTINUE);
    std::vector<float> whole = host->channels[0];
    ASSERT_EQ(split.process(200), CLAP_PROCESS_CONTINUE);
    std::vector<float> joined(split.channels[0].begin(), split.channels[0].begin() + 200);
    split.setParam(0, cutoff, 40.0);
    ASSERT_EQ(split.process(kBlock - 200), CLAP_PROCESS_CONTINUE);
    joined.insert(joined.end(), split.channels[0].begin(), split.channels[0].begin() + (kBlock - 200));
    EXPECT_EQ(whole, joined);
    EXPECT_EQ(value(cutoff), 40.0);
    EXPECT_EQ(text(cutoff, 40.0), "20") << "the cutoff in the instrument's resolution";
    for (const auto& s : host->sent)
        EXPECT_NE(s.param, cutoff) << "the host's own change is not sent back";
}

// What the instrument changes itself reaches the host: the values a program
// brings when the host chooses it outside the blocks (its flush), and a
// preset a MIDI program change switches to in a block.
TEST_F(Clap, TheInstrumentsOwnChangesReachTheHost)
{
    const clap_id program1 = Velmora::kTrackPrg;
    const clap_id cutoff1 = static_cast<clap_id>(Velmora::voiceParam(0, Voice::kCutoff));
    Velmora maker("");
    maker.loadInitialBank();
    host->setParam(0, program1, 17.0);
    host->flush();
    EXPECT_EQ(value(program1), 17.0);
    int trackOne = 0;
    for (const auto& s : host->sent)
    {
        ASSERT_EQ(s.type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(s.value, value(s.param)) << s.param;
        EXPECT_NE(s.param, program1) << "the host's own change is not sent back";
        trackOne += s.param >= static_cast<clap_id>(Velmora::voiceParam(0, 0))
                    && s.param < static_cast<clap_id>(Velmora::voiceParam(1, 0));
    }
    EXPECT_GT(trackOne, 5) << "track 1's sound follows the program";
    EXPECT_EQ(value(cutoff1), maker.getPrg(17).params[Voice::kCutoff]);

    // Program changes are obeyed with this settings file (read as an
    // instance starts).
    const auto settings = settingsFile();
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    ASSERT_TRUE(settings.replaceWithText("[MIDI Global]\nIgnore Program Change=false\n"));
    ClapHost obeying(clapModuleUnderTest());
    ASSERT_TRUE(obeying.create(kId));
    settings.deleteFile();
    const double cutoffOf7 = maker.getPrg(7).params[Voice::kCutoff];
    ASSERT_NE(cutoffOf7, maker.getPrg(0).params[Voice::kCutoff]) << "the test needs two programs that differ";
    ASSERT_TRUE(obeying.activate(kRate, kBlock));
    ASSERT_EQ(obeying.process(kBlock), CLAP_PROCESS_CONTINUE);
    obeying.midi(5, 0xC0, 7, 0);
    ASSERT_EQ(obeying.process(kBlock), CLAP_PROCESS_CONTINUE);
    bool cutoffSent = false;
    for (const auto& s : obeying.sent)
    {
        if (s.type != CLAP_EVENT_PARAM_VALUE)
            continue;
        double now = -1.0;
        ASSERT_TRUE(obeying.params->get_value(obeying.plugin, s.param, &now));
        EXPECT_EQ(s.value, now) << s.param;
        cutoffSent = cutoffSent || (s.param == cutoff1 && s.value == cutoffOf7);
    }
    EXPECT_TRUE(cutoffSent) << "track 1's cutoff of preset 7, in the block of the program change";
}

// A song's state moves between the formats as the same bytes.
TEST_F(Clap, TheStateIsTheVst3sStateInBothDirections)
{
    host->setParam(0, 3, 1.5);                                   // Master Volume
    host->setParam(0, static_cast<clap_id>(Velmora::voiceParam(0, 19)), 40.0); // cutoff
    host->setParam(0, Velmora::kTrackPrg + 1, 23.0);              // track 2's program
    host->flush();
    const std::vector<std::uint8_t> saved = host->saveState();
    ASSERT_GT(saved.size(), 303u * 8u);

    auto vst3 = createVst3();
    ASSERT_NE(vst3, nullptr);
    setVst3State(*vst3, saved);
    EXPECT_EQ(withoutWrapperRecord(vst3State(*vst3)), saved) << "the VST 3 saves what the CLAP saved";
    const int first = instrumentsFirstParameter(*vst3);
    EXPECT_EQ(vst3->getParameters()[first + Velmora::voiceParam(0, 19)]->getCurrentValueAsText(), "20");

    // And back: the VST 3's changes, as its host stores them, in a fresh
    // CLAP instance.
    vst3->getParameters()[first + 3]->setValueNotifyingHost(0.25f);
    const std::vector<std::uint8_t> fromVst3 = vst3State(*vst3);
    ASSERT_NE(withoutWrapperRecord(fromVst3), saved);
    ClapHost other(clapModuleUnderTest());
    ASSERT_TRUE(other.create(kId));
    ASSERT_TRUE(other.loadState(fromVst3));
    EXPECT_EQ(other.saveState(), withoutWrapperRecord(fromVst3));
    EXPECT_GE(other.rescans, 1) << "the host reads the values again";
}

// The demo song (Velmora's own, every track) through both formats, in
// blocks as a host plays it: the same 32-bit samples on every output.
TEST_F(Clap, TheDemoSongSoundsTheSameAsThroughTheVst3)
{
    juce::FileInputStream in(juce::File(VELMORA_DEMO_MIDI));
    juce::MidiFile file;
    ASSERT_TRUE(in.openedOk() && file.readFrom(in)) << VELMORA_DEMO_MIDI;
    file.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence song;
    for (int t = 0; t < file.getNumTracks(); ++t)
        song.addSequence(*file.getTrack(t), 0.0);
    song.updateMatchedPairs();
    ASSERT_GT(song.getNumEvents(), 100);
    const auto sampleOf = [](double seconds) { return static_cast<std::int64_t>(std::llround(seconds * kRate)); };
    const std::int64_t length = sampleOf(song.getEndTime() + 2.0);

    auto vst3 = createVst3();
    ASSERT_NE(vst3, nullptr);
    vst3->prepareToPlay(kRate, static_cast<int>(kBlock));
    ASSERT_TRUE(host->activate(kRate, kBlock));
    juce::AudioBuffer<float> buffer(vst3->getTotalNumOutputChannels(), static_cast<int>(kBlock));
    ASSERT_EQ(buffer.getNumChannels(), 14);
    juce::MidiBuffer midi;
    int next = 0;
    std::int64_t differing = 0, firstDiff = -1;
    int firstDiffChannel = -1;
    double energy = 0.0;
    for (std::int64_t done = 0; done < length; done += kBlock)
    {
        midi.clear();
        for (; next < song.getNumEvents(); ++next)
        {
            const auto& message = song.getEventPointer(next)->message;
            const std::int64_t at = sampleOf(message.getTimeStamp());
            if (at >= done + kBlock)
                break;
            if (message.isMetaEvent() || message.isSysEx() || message.isPitchWheel())
                continue;
            const auto offset = static_cast<std::uint32_t>(at - done);
            midi.addEvent(message, static_cast<int>(offset));
            const auto* raw = message.getRawData();
            host->midi(offset, raw[0], message.getRawDataSize() > 1 ? raw[1] : 0,
                       message.getRawDataSize() > 2 ? raw[2] : 0);
        }
        buffer.clear();
        vst3->processBlock(buffer, midi);
        ASSERT_EQ(host->process(kBlock), CLAP_PROCESS_CONTINUE);
        for (int ch = 0; ch < 14; ++ch)
        {
            const float* vstOut = buffer.getReadPointer(ch);
            const auto& clapOut = host->channels[static_cast<std::size_t>(ch)];
            for (std::uint32_t n = 0; n < kBlock; ++n)
            {
                const bool differs = std::memcmp(&vstOut[n], &clapOut[n], sizeof(float)) != 0;
                differing += differs;
                if (differs && firstDiff < 0)
                {
                    firstDiff = done + n;
                    firstDiffChannel = ch;
                }
                energy += ch == 0 ? static_cast<double>(clapOut[n]) * clapOut[n] : 0.0;
            }
        }
    }
    vst3->releaseResources();
    EXPECT_EQ(firstDiff, -1) << firstDiffChannel;
    EXPECT_EQ(differing, 0) << "samples that differ from the VST 3's";
    EXPECT_GT(energy, 1.0) << "the song is heard";
}

// A host's mistakes get a refusal or are ignored and logged, never a crash.
TEST_F(Clap, RefusesAHostsBadInput)
{
    // Parameters: unknown ids and no numbers.
    clap_param_info_t info {};
    EXPECT_FALSE(host->params->get_info(host->plugin, 303, &info));
    double v = 0.0;
    EXPECT_FALSE(host->params->get_value(host->plugin, 303, &v));
    EXPECT_EQ(text(999, 1.0), "<refused>");
    EXPECT_FALSE(host->params->text_to_value(host->plugin, 3, nullptr, &v));
    EXPECT_FALSE(host->params->text_to_value(host->plugin, 999, "1", &v));

    ASSERT_TRUE(host->activate(kRate, kBlock));
    const std::vector<std::uint8_t> before = host->saveState();
    host->setParam(0, 999, 1.0);
    host->setParam(0, 3, std::nan(""));
    host->setParam(0, 3, 1e300); // clamped to the range
    ASSERT_EQ(host->process(kBlock), CLAP_PROCESS_CONTINUE);
    clap_param_info_t volume {};
    ASSERT_TRUE(host->params->get_info(host->plugin, 3, &volume));
    EXPECT_EQ(value(3), volume.max_value);
    EXPECT_GE(host->logged.size(), 2u);

    // Events out of order and past the block play at the nearest sample.
    host->logged.clear();
    host->noteOn(400, 60, 1.0);
    host->noteOn(100, 64, 1.0);
    host->noteOn(5000, 67, 1.0);
    ASSERT_EQ(host->process(kBlock), CLAP_PROCESS_CONTINUE);
    EXPECT_FALSE(host->logged.empty());

    // More frames than announced.
    EXPECT_EQ(host->process(kBlock * 2), CLAP_PROCESS_ERROR);

    // States: empty, cut short, foreign; nothing changes.
    const std::vector<std::uint8_t> current = host->saveState();
    std::vector<std::uint8_t> cut(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(current.size() / 2));
    std::vector<std::uint8_t> foreign(3000, 0xA5);
    for (const auto* bad : { &cut, &foreign })
        EXPECT_FALSE(host->loadState(*bad));
    EXPECT_FALSE(host->loadState({}));
    EXPECT_EQ(host->saveState(), current);

    // Calls the format allows only on the main thread.
    bool saved = true, activated = true;
    ClapHost::offMainThread([&] {
        std::vector<std::uint8_t> bytes;
        clap_ostream_t stream { &bytes, [](const clap_ostream_t*, const void*, std::uint64_t size) {
                                   return static_cast<std::int64_t>(size);
                               } };
        saved = host->state->save(host->plugin, &stream);
        activated = host->plugin->activate(host->plugin, kRate, 1, kBlock);
    });
    EXPECT_FALSE(saved);
    EXPECT_FALSE(activated);
    EXPECT_NE(before, current);
}

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// A drag of track 1's cutoff knob with the X server's pointer, as a
// musician's mouse makes it: the host hears the gesture begin, the new value
// and the gesture end, in that order, when it next flushes.
template <typename HostLoop>
void dragTrackOnesCutoffUp(ClapHost& host, Display* display, HostLoop& runHostLoop)
{
    const clap_id cutoff1 = static_cast<clap_id>(Velmora::voiceParam(0, Voice::kCutoff));
    auto value = [&](clap_id id) {
        double v = -1.0;
        EXPECT_TRUE(host.params->get_value(host.plugin, id, &v));
        return v;
    };
    host.flush();
    const double before = value(cutoff1);
    auto pointer = [&](int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        runHostLoop(20);
    };
    auto button = [&](bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
        runHostLoop(40);
    };
    // The knob's centre at the editor's smallest size: half its design units.
    const int x = (1154 + 36) / 2, y = (756 + 36) / 2;
    pointer(x, y);
    button(true);
    for (int up = 3; up <= 18; up += 3)
        pointer(x, y - up);
    button(false);

    // The host flushes as it runs until the gesture has ended (a slow build,
    // such as the sanitizers', takes a while to see the button's release).
    std::vector<ClapHost::Sent> heard;
    for (int wait = 0; wait < 100; ++wait)
    {
        runHostLoop(100);
        host.flush();
        heard.insert(heard.end(), host.sent.begin(), host.sent.end());
        if (std::any_of(heard.begin(), heard.end(), [&](const ClapHost::Sent& sent) {
                return sent.param == cutoff1 && sent.type == CLAP_EVENT_PARAM_GESTURE_END;
            }))
            break;
    }

    const double after = value(cutoff1);
    EXPECT_GT(after, before) << "the drag raised the cutoff";
    std::vector<std::uint16_t> cutoffEvents;
    double lastSent = before;
    for (const auto& sent : heard)
        if (sent.param == cutoff1)
        {
            if (sent.type == CLAP_EVENT_PARAM_VALUE)
                lastSent = sent.value;
            // One value event stands for however many the drag sent.
            if (sent.type != CLAP_EVENT_PARAM_VALUE || cutoffEvents.empty() || cutoffEvents.back() != sent.type)
                cutoffEvents.push_back(sent.type);
        }
    EXPECT_EQ(lastSent, after) << "the host heard the value the drag left";
    const std::vector<std::uint16_t> expected = { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                  CLAP_EVENT_PARAM_GESTURE_END };
    std::string all;
    for (const auto& sent : heard)
        if (sent.type != CLAP_EVENT_PARAM_VALUE || sent.param == cutoff1)
            all += " " + std::to_string(sent.type) + "@" + std::to_string(sent.param);
    EXPECT_EQ(cutoffEvents, expected) << "the host heard (type@parameter, other values left out):" << all;
    XTestFakeMotionEvent(display, -1, 2000, 1000, CurrentTime);
    XFlush(display);
}

// The editor embedded in a window of the host's (an X11 window of the
// test's own, as a host's is), driven by the host's timer, painted, and
// resized through the editor's sizes; a drag on it reaches the host.
TEST_F(Clap, ShowsItsEditorInTheHostsWindowAndResizes)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display to show a window on";
    const auto* gui = host->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    const auto* timers = host->extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(timers, nullptr);
    ASSERT_FALSE(host->timers.empty()) << "the plug-in asks the host for a timer";
    EXPECT_FALSE(gui->is_api_supported(host->plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE(gui->is_api_supported(host->plugin, CLAP_WINDOW_API_X11, true)) << "no floating windows";
    ASSERT_TRUE(gui->is_api_supported(host->plugin, CLAP_WINDOW_API_X11, false));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 2048, 1024, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    auto runHostLoop = [&](int milliseconds) {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
        while (juce::Time::getMillisecondCounter() < end)
        {
            timers->on_timer(host->plugin, 0);
            juce::Thread::sleep(5);
        }
    };
    // Pixels of the host's window (at the screen's top left) that are not
    // its black background, as far as the screen shows it.
    auto paintedPixels = [&](int width, int height) {
        width = std::min(width, DisplayWidth(display, DefaultScreen(display)));
        height = std::min(height, DisplayHeight(display, DefaultScreen(display)));
        XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return -1;
        int painted = 0;
        for (int y = 0; y < height; y += 4)
            for (int x = 0; x < width; x += 4)
                painted += (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
        XDestroyImage(image);
        return painted;
    };
    // Whether nine tenths of the area get painted while the host's loop runs
    // (a slow build, such as the sanitizers', takes a while at large sizes).
    auto paintsMostOf = [&](int width, int height) {
        const int wanted = (std::min(width, DisplayWidth(display, DefaultScreen(display))) / 4)
                           * (std::min(height, DisplayHeight(display, DefaultScreen(display))) / 4) * 9 / 10;
        for (int wait = 0; wait < 100; ++wait)
        {
            if (paintedPixels(width, height) > wanted)
                return true;
            runHostLoop(100);
        }
        return false;
    };

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE("editor opened " + std::to_string(round + 1) + " times");
        ASSERT_TRUE(gui->create(host->plugin, CLAP_WINDOW_API_X11, false));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(gui->get_size(host->plugin, &width, &height));
        EXPECT_EQ(width, 1024u);
        EXPECT_EQ(height, 512u);
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE(gui->set_parent(host->plugin, &window));
        ASSERT_TRUE(gui->show(host->plugin));
        runHostLoop(500);
        Window root = 0, parentOfChild = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, parent, &root, &parentOfChild, &children, &count);
        EXPECT_EQ(count, 1u) << "the editor's window inside the host's";
        if (children != nullptr)
            XFree(children);
        EXPECT_TRUE(paintsMostOf(1024, 512)) << "the editor is painted";
        // Not with the sanitizers' build: there the X server's button
        // release has not reached the editor's knob within 10 s (its press
        // and drag do); the plain build's run checks the whole gesture.
        if (round == 0 && std::getenv("VELMORA_CLAP_UNDER_TEST") == nullptr)
            dragTrackOnesCutoffUp(*host, display, runHostLoop);

        // Sizes between the editor's become the nearest below.
        const bool canResize = gui->can_resize(host->plugin);
        EXPECT_TRUE(canResize);
        clap_gui_resize_hints_t hints {};
        ASSERT_TRUE(gui->get_resize_hints(host->plugin, &hints));
        EXPECT_TRUE(hints.preserve_aspect_ratio);
        EXPECT_EQ(hints.aspect_ratio_width, 2u * hints.aspect_ratio_height);
        for (const auto& [offered, expected] : std::vector<std::pair<std::uint32_t, std::uint32_t>> {
                 { 1600, 1448 }, { 2048, 2048 }, { 800, 768 }, { 700, 512 }, { 100, 512 }, { 9000, 4096 } })
        {
            std::uint32_t w = offered, h = offered / 2;
            ASSERT_TRUE(gui->adjust_size(host->plugin, &w, &h));
            EXPECT_EQ(w, expected) << offered;
            EXPECT_EQ(h, w / 2) << offered;
        }
        std::uint32_t w = 2048, h = 1024;
        ASSERT_TRUE(gui->adjust_size(host->plugin, &w, &h));
        ASSERT_TRUE(gui->set_size(host->plugin, w, h));
        runHostLoop(300);
        ASSERT_TRUE(gui->get_size(host->plugin, &width, &height));
        EXPECT_EQ(width, 2048u);
        EXPECT_EQ(height, 1024u);
        EXPECT_TRUE(paintsMostOf(2048, 1024)) << "painted at its new size";
        ASSERT_TRUE(gui->set_size(host->plugin, 1024, 512));
        gui->destroy(host->plugin);
        runHostLoop(100);
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
#endif
