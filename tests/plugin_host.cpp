// Loads the built plug-ins the way a host does, through JUCE's VST 3 and LV2
// hosting code, and checks what a host sees.

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include "instrument/velmora.h"

#include <gtest/gtest.h>

#include "tests/host_messages.h"
#include "tests/hosted_plugins.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const kLabels[] = { "Sum L",     "Sum R",     "Track 1 L", "Track 1 R", "Track 2 L",
                                "Track 2 R", "Track 3 L", "Track 3 R", "Track 4 L", "Track 4 R",
                                "Track 5 L", "Track 5 R", "Track 6 L", "Track 6 R" };

} // namespace

namespace
{
juce::File vst3Bundle() { return juce::File(VELMORA_VST3_BUNDLE); }

class Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    // The built plug-in (or the VST 3 of a copied bundle) in a format; the
    // format stays in `hosting` for further instances.
    std::unique_ptr<juce::AudioPluginInstance> load(const std::string& formatName,
                                                    const juce::File& bundle = vst3Bundle())
    {
        hosting = hostedFormat(formatName, bundle);
        juce::AudioPluginFormat& format = *hosting.format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, hosting.identifier);
        if (types.size() != 1)
        {
            ADD_FAILURE() << format.getName() << " found " << types.size() << " plug-ins for "
                          << hosting.identifier;
            return nullptr;
        }
        description = *types[0];
        juce::String error;
        auto instance = format.createInstanceFromDescription(description, 48000.0, 512, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }


    // What a host shows for each output channel: bus name and channel side.
    static std::vector<std::string> channelLabels(juce::AudioProcessor& p)
    {
        std::vector<std::string> labels;
        for (int bus = 0; bus < p.getBusCount(false); ++bus)
        {
            const auto* b = p.getBus(false, bus);
            const auto layout = b->getLastEnabledLayout();
            for (int c = 0; c < layout.size(); ++c)
                labels.push_back((b->getName() + " "
                                  + juce::AudioChannelSet::getAbbreviatedChannelTypeName(
                                      layout.getTypeOfChannel(c)))
                                     .toStdString());
        }
        return labels;
    }

    static void expectHostBasics(juce::AudioPluginInstance& p)
    {
        EXPECT_EQ(p.getTotalNumInputChannels(), 0);
        EXPECT_EQ(p.getTotalNumOutputChannels(), 14);
        EXPECT_TRUE(p.acceptsMidi());
        EXPECT_TRUE(p.producesMidi());
    }

    // One block with a note in it: every sample of the 14 channels finite.
    static void expectFiniteBlock(juce::AudioPluginInstance& p)
    {
        p.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(p.getTotalNumOutputChannels(), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 10);
        midi.addEvent(juce::MidiMessage::noteOff(1, 60), 400);
        for (int block = 0; block < 4; ++block)
        {
            p.processBlock(buffer, midi);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int n = 0; n < buffer.getNumSamples(); ++n)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(ch, n))) << ch << ":" << n;
        }
        p.releaseResources();
    }

    // What a host lists: the instrument's parameters in index order, with
    // their names and display texts (a host may add its own, such as a
    // bypass switch, around them); a change made through the host reads back.
    // An LV2 host formats every value itself from the plain value and the
    // kind the manifest publishes (JUCE's: numbers, and On/Off for switches).
    static void expectParameters(juce::AudioPluginInstance& p, bool hostFormatsValues)
    {
        const auto& all = p.getParameters();
        const int first = instrumentsFirstParameter(p);
        ASSERT_LE(first + 303, all.size());
        auto param = [&](int index) { return all[first + index]; };

        const struct
        {
            int index;
            const char* name;
            const char* defaultText;
            const char* hostText;
        } samples[] = { { 0, "Master Tune", "0", "0" },
                        { 3, "Master Volume", "-6.0", "0.5" },
                        { 4, "Mode", "Normal", "0" },
                        { 39, "Track 1 MIDI Channel", "All", "16" },
                        { 45, "Track 1 Panorama", "50:50", "0.5" },
                        { 84, "(1) LFO to OSC", "off", "Off" },
                        { 100, "(1) Filter Cutoff", "127", "255" },
                        { 302, "(6) Amp Velocity", "0", "0" } };
        for (const auto& sample : samples)
        {
            EXPECT_EQ(param(sample.index)->getName(64).toStdString(), sample.name) << sample.index;
            EXPECT_EQ(param(sample.index)->getText(param(sample.index)->getDefaultValue(), 64).toStdString(),
                      hostFormatsValues ? sample.hostText : sample.defaultText)
                << sample.index;
        }
        EXPECT_EQ(param(4)->getNumSteps(), 7) << "lists report their steps";
        EXPECT_EQ(param(100)->getNumSteps(), 256) << "so do integers";

        p.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(p.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        param(84)->setValueNotifyingHost(1.0f);
        p.processBlock(buffer, midi);
        EXPECT_EQ(param(84)->getValue(), 1.0f);
        EXPECT_EQ(param(84)->getCurrentValueAsText().toStdString(), hostFormatsValues ? "On" : "on");
        p.releaseResources();
    }

    // A note from the host sounds at its sample on the sum and on track 1's
    // outputs only, pitch bend moves it, and the input comes back out.
    static void expectPlaysMidi(juce::AudioPluginInstance& p)
    {
        constexpr int kBlock = 512;
        p.prepareToPlay(48000.0, kBlock);
        juce::AudioBuffer<float> buffer(p.getTotalNumOutputChannels(), kBlock);
        std::vector<std::vector<float>> out(static_cast<size_t>(buffer.getNumChannels()));
        auto render = [&](juce::MidiBuffer& midi) {
            buffer.clear();
            p.processBlock(buffer, midi);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                out[static_cast<size_t>(ch)].insert(out[static_cast<size_t>(ch)].end(), buffer.getReadPointer(ch),
                                                    buffer.getReadPointer(ch) + kBlock);
        };

        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8) 100), 100);
        render(midi);
        bool echoed = false;
        for (const auto event : midi)
            echoed = echoed || (event.getMessage().isNoteOn() && event.samplePosition == 100);
        EXPECT_TRUE(echoed) << "MIDI Thru";

        auto onset = [&](int ch) {
            const auto& c = out[static_cast<size_t>(ch)];
            for (size_t n = 0; n < c.size(); ++n)
                if (std::abs(c[n]) > 1e-4f)
                    return static_cast<int>(n);
            return -1;
        };
        EXPECT_GE(onset(0), 100);
        EXPECT_LE(onset(0), 101);
        for (int ch : { 1, 2, 3 })
            EXPECT_EQ(onset(ch), onset(0)) << ch;
        for (int ch = 4; ch < buffer.getNumChannels(); ++ch)
            EXPECT_EQ(onset(ch), -1) << ch;

        for (int i = 0; i < 19; ++i)
        {
            midi.clear();
            render(midi);
        }
        midi.clear();
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 0x3FFF), 0);
        render(midi);
        for (int i = 0; i < 19; ++i)
        {
            midi.clear();
            render(midi);
        }
        auto hz = [&](size_t from, size_t to) {
            const auto& c = out[0];
            int crossings = 0;
            for (size_t n = from + 1; n < to; ++n)
                crossings += (c[n - 1] < 0.0f) != (c[n] < 0.0f) ? 1 : 0;
            return crossings / 2.0 * 48000.0 / static_cast<double>(to - from);
        };
        const double before = hz(2 * kBlock, 20 * kBlock);
        const double after = hz(22 * kBlock, 40 * kBlock);
        EXPECT_NEAR(before, 440.0, 440.0 * 0.02);
        EXPECT_NEAR(after / before, std::pow(2.0, 4.0 / 12.0), 0.02) << "bent four semitones up";
        p.releaseResources();
    }

    // What a host saves in a song comes back in a new instance.
    void expectStateRoundTrip(juce::AudioPluginInstance& p)
    {
        juce::AudioPluginFormat& format = *hosting.format;
        const auto& params = p.getParameters();
        const int first = instrumentsFirstParameter(p);
        ASSERT_LE(first + 303, params.size());
        // LV2 carries parameter changes both ways with the processing calls.
        auto process = [](juce::AudioPluginInstance& instance) {
            instance.prepareToPlay(48000.0, 512);
            juce::AudioBuffer<float> buffer(instance.getTotalNumOutputChannels(), 512);
            juce::MidiBuffer midi;
            instance.processBlock(buffer, midi);
            instance.releaseResources();
        };
        params[first + 3]->setValueNotifyingHost(0.8f);       // Master Volume
        params[first + 100]->setValueNotifyingHost(40.0f / 255.0f); // (1) Filter Cutoff
        params[first + Velmora::kTrackPrg + 1]->setValueNotifyingHost(17.0f / 99.0f); // Track 2 program
        process(p);
        // The values the program brought reach the host on the message thread.
        pumpMessages(300);
        juce::MemoryBlock state;
        p.getStateInformation(state);
        EXPECT_GT(state.getSize(), 303u * 8u);

        juce::String error;
        auto second = format.createInstanceFromDescription(description, 48000.0, 512, error);
        ASSERT_NE(second, nullptr) << error;
        second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        process(*second);
        const auto& restored = second->getParameters();
        EXPECT_NEAR(restored[first + 3]->getValue(), 0.8f, 1e-6f);
        EXPECT_NEAR(restored[first + 100]->getValue(), 40.0f / 255.0f, 1e-6f);
        EXPECT_EQ(restored[first + 100]->getCurrentValueAsText().toStdString(),
                  format.getName() == "LV2" ? "40" : "20");
        for (int index = 0; index < 303; ++index)
            EXPECT_EQ(restored[first + index]->getValue(), params[first + index]->getValue()) << index;
        // Programs, names and sequences are in the state only: saved again,
        // the restored instance gives the same bytes.
        juce::MemoryBlock again;
        second->getStateInformation(again);
        EXPECT_TRUE(again == state) << "restored state differs from the saved one";
    }

    HostedFormat hosting;
    juce::PluginDescription description;

private:
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> Host::juceInit;

std::string fromUtf16(const Steinberg::char16* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out.push_back(static_cast<char>(*text));
    return out;
}
} // namespace

// Read straight from the module's exported factory, as a host scans it.
TEST(Vst3Factory, PublishesTheInstrumentClassInformation)
{
    const auto file = juce::File(VELMORA_VST3_MODULE);
    ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
    Vst3Module module(file);
    ASSERT_TRUE(module.isOpen()) << file.getFullPathName();

    auto getFactory = module.function<Steinberg::IPluginFactory* (*)()>("GetPluginFactory");
    ASSERT_NE(getFactory, nullptr);
    Steinberg::IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Quenvale");
    EXPECT_EQ(info.flags, 16);

    const Steinberg::TUID expectedCid = INLINE_UID(0xF2AEE70D, 0x00DE4F4E, 'QnVl', 'vlmr');
    void* obj = nullptr;
    ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory3::iid, &obj), Steinberg::kResultOk);
    auto* factory3 = static_cast<Steinberg::IPluginFactory3*>(obj);

    int components = 0;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 c2;
        ASSERT_EQ(factory3->getClassInfo2(i, &c2), Steinberg::kResultOk);
        // JUCE's own component identifier must not be published.
        EXPECT_NE(std::memcmp(c2.cid, "\xAB\xCD\xEF\x01\x91\x82\xFA\xEB", 8), 0);
        if (std::strcmp(c2.category, kVstAudioEffectClass) != 0)
            continue;
        ++components;
        EXPECT_STREQ(c2.category, "Audio Module Class");
        EXPECT_STREQ(c2.name, "Velmora");
        EXPECT_EQ(c2.classFlags, 2u);
        EXPECT_STREQ(c2.subCategories, "Instrument|Synth");
        EXPECT_STREQ(c2.vendor, "Quenvale");
        EXPECT_STREQ(c2.version, "1.0.4");
        EXPECT_STREQ(c2.sdkVersion, "VST 3.7.3");
        EXPECT_EQ(std::memcmp(c2.cid, expectedCid, sizeof(Steinberg::TUID)), 0);

        Steinberg::PClassInfo c1;
        ASSERT_EQ(factory->getClassInfo(i, &c1), Steinberg::kResultOk);
        EXPECT_EQ(std::memcmp(c1.cid, expectedCid, sizeof(Steinberg::TUID)), 0);
        EXPECT_STREQ(c1.name, "Velmora");

        Steinberg::PClassInfoW cw;
        ASSERT_EQ(factory3->getClassInfoUnicode(i, &cw), Steinberg::kResultOk);
        EXPECT_EQ(std::memcmp(cw.cid, expectedCid, sizeof(Steinberg::TUID)), 0);
        EXPECT_EQ(fromUtf16(cw.name), "Velmora");
        EXPECT_EQ(fromUtf16(cw.sdkVersion), "VST 3.7.3");
        EXPECT_EQ(fromUtf16(cw.vendor), "Quenvale");
        EXPECT_EQ(cw.classFlags, 2u);
    }
    EXPECT_EQ(components, 1);

    factory3->release();
    factory->release();
}

TEST_F(Host, LoadsTheVst3WithFourteenLabelledOutputs)
{
    auto plugin = load("VST3");
    ASSERT_NE(plugin, nullptr);

    EXPECT_EQ(description.name, "Velmora");
    EXPECT_EQ(description.manufacturerName, "Quenvale");
    EXPECT_EQ(description.version, "1.0.4");
    EXPECT_TRUE(description.isInstrument);
    EXPECT_EQ(description.category, "Instrument|Synth");
    // JUCE's host derives its id from the class identifier it found.
    EXPECT_TRUE(description.createIdentifierString().isNotEmpty());

    expectHostBasics(*plugin);
    expectParameters(*plugin, false);
    expectPlaysMidi(*plugin);
    expectStateRoundTrip(*plugin);
    const auto labels = channelLabels(*plugin);
    ASSERT_EQ(labels.size(), 14u);
    for (size_t ch = 0; ch < labels.size(); ++ch)
        EXPECT_EQ(labels[ch], kLabels[ch]);
    expectFiniteBlock(*plugin);
}

#if JUCE_PLUGINHOST_LV2
TEST_F(Host, LoadsTheLv2WithFourteenLabelledOutputs)
{
    auto plugin = load("LV2");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(description.name, "Velmora");
    EXPECT_TRUE(description.isInstrument);
    expectHostBasics(*plugin);
    expectParameters(*plugin, true);
    expectPlaysMidi(*plugin);
    expectStateRoundTrip(*plugin);
    expectFiniteBlock(*plugin);

    // LV2 names single ports: the manifest carries the channel labels in
    // port order.
    std::ifstream ttl(juce::File(VELMORA_LV2_BUNDLE).getChildFile("dsp.ttl").getFullPathName().toStdString());
    std::stringstream text;
    text << ttl.rdbuf();
    const std::string content = text.str();
    const std::regex port(R"re(lv2:symbol "audio_out_(\d+)" ;\s*lv2:name "([^"]*)")re");
    std::vector<std::string> names(14);
    int found = 0;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), port);
         it != std::sregex_iterator(); ++it, ++found)
    {
        const int index = std::stoi((*it)[1]) - 1;
        ASSERT_TRUE(index >= 0 && index < 14);
        names[static_cast<size_t>(index)] = (*it)[2];
    }
    EXPECT_EQ(found, 14);
    for (size_t ch = 0; ch < 14; ++ch)
        EXPECT_EQ(names[ch], kLabels[ch]);
}
#endif

// A host opens the instrument's own editor, at the stored size (100%: half
// the design canvas), while it plays, and closes it again.
TEST_F(Host, OpensTheEditorAtItsSizeWhilePlaying)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display to show a window on";
    for (const char* format : kHostedFormats)
    {
        auto plugin = load(format);
        ASSERT_NE(plugin, nullptr);
        EXPECT_TRUE(plugin->hasEditor());
        plugin->prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(plugin->getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
        for (int round = 0; round < 3; ++round)
        {
            // In a window of the host's, as a host shows it.
            juce::DocumentWindow window("Velmora", juce::Colours::black, 0);
            std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
            ASSERT_NE(editor, nullptr) << format;
            window.setContentNonOwned(editor.get(), true);
            window.setVisible(true);
            pumpMessages(100);
            EXPECT_EQ(editor->getWidth(), 1024) << format;
            EXPECT_EQ(editor->getHeight(), 512) << format;
            plugin->processBlock(buffer, midi);
            midi.clear();
            window.clearContentComponent();
            editor.reset();
        }
        plugin->releaseResources();
    }
}

// A host's program list is the 64 presets of the bundle's "init.fxb";
// choosing one there changes the sound.
TEST_F(Host, TheProgramListIsThePresetsOfTheBundlesInitialBank)
{
    // In the process's own home, which goes with it: Windows cannot delete
    // the copied module while JUCE's host keeps it loaded.
    const auto temp = testHome().getChildFile("bundles");
    ASSERT_TRUE(temp.createDirectory());
    Velmora maker("");
    maker.loadInitialBank();

    // The built bundle holds what the instrument also has built in.
    const auto resources = vst3Bundle().getChildFile("Contents/Resources");
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(resources.getChildFile("factory.syx").getFullPathName().toStdString(), bytes));
    EXPECT_TRUE(bytes == Velmora::builtInFactorySysEx());
    const auto expectedBank = temp.getChildFile("expected.fxb");
    ASSERT_TRUE(maker.SaveBankAsFXB(expectedBank.getFullPathName().toStdString()));
    juce::MemoryBlock built, expected;
    ASSERT_TRUE(resources.getChildFile("init.fxb").loadFileAsData(built));
    ASSERT_TRUE(expectedBank.loadFileAsData(expected));
    EXPECT_TRUE(built == expected);

    // A copy of the bundle whose initial bank names preset 2 our way.
    const auto copy = temp.getChildFile("Velmora.vst3");
    ASSERT_TRUE(vst3Bundle().copyDirectoryTo(copy));
    maker.SetPresetName(2, "DISK BANK");
    ASSERT_TRUE(maker.SaveBankAsFXB(copy.getChildFile("Contents/Resources/init.fxb").getFullPathName().toStdString()));

    auto plugin = load("VST3", copy);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->getNumPrograms(), 64);
    EXPECT_EQ(plugin->getProgramName(2).toStdString(), "DISK BANK");
    EXPECT_EQ(plugin->getProgramName(5).toStdString(), maker.GetPresetName(5));
    EXPECT_EQ(plugin->getCurrentProgram(), 0);

    const auto& params = plugin->getParameters();
    const int first = instrumentsFirstParameter(*plugin);
    ASSERT_LE(first + 303, params.size());
    const int cutoff = first + Velmora::voiceParam(0, Voice::kCutoff);
    auto cutoffOf = [&](int program) { return static_cast<float>(maker.getPrg(program).params[Voice::kCutoff] / 255.0); };
    ASSERT_NE(cutoffOf(0), cutoffOf(5)) << "the test needs two programs that differ";
    EXPECT_NEAR(params[cutoff]->getValue(), cutoffOf(0), 1e-6f);

    plugin->setCurrentProgram(5);
    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(plugin->getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    plugin->processBlock(buffer, midi);
    plugin->releaseResources();
    // The host hears of the new values on its message thread.
    pumpMessages(300);
    EXPECT_EQ(plugin->getCurrentProgram(), 5);
    EXPECT_NEAR(params[cutoff]->getValue(), cutoffOf(5), 1e-6f) << "preset 5 plays factory program 05";
    plugin.reset();
    temp.deleteRecursively();
}

// A MIDI program change switches presets on the audio thread; the host's
// parameters follow, and a VST 3 host's current program too (LV2 has no way
// for a plug-in to report its current program).
TEST_F(Host, AMidiProgramChangeReachesTheHostsParametersAndProgram)
{
    // The settings file every instance reads: program changes are obeyed.
    const auto settings = settingsFile();
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    ASSERT_TRUE(settings.replaceWithText("[MIDI Global]\nIgnore Program Change=false\n"));
    Velmora maker("");
    maker.loadInitialBank();
    auto cutoffOf = [&](int program) { return static_cast<float>(maker.getPrg(program).params[Voice::kCutoff] / 255.0); };
    ASSERT_NE(cutoffOf(0), cutoffOf(7)) << "the test needs two programs that differ";

    auto check = [&](const std::string& format) {
        SCOPED_TRACE(format);
        auto plugin = load(format);
        ASSERT_NE(plugin, nullptr);
        const auto& params = plugin->getParameters();
        const int first = instrumentsFirstParameter(*plugin);
        ASSERT_LE(first + 303, params.size());
        const int cutoff = first + Velmora::voiceParam(0, Voice::kCutoff);

        plugin->prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(plugin->getTotalNumOutputChannels(), 512);
        auto play = [&](juce::MidiBuffer midi) {
            plugin->processBlock(buffer, midi);
            for (int block = 0; block < 4; ++block)
            {
                juce::MidiBuffer none;
                plugin->processBlock(buffer, none);
                pumpMessages(60);
            }
            pumpMessages(200);
        };
        play({});
        EXPECT_NEAR(params[cutoff]->getValue(), cutoffOf(0), 1e-6f);
        juce::MidiBuffer change;
        change.addEvent(juce::MidiMessage::programChange(1, 7), 5);
        play(change);
        EXPECT_NEAR(params[cutoff]->getValue(), cutoffOf(7), 1e-6f) << "preset 7 plays factory program 07";
        EXPECT_NEAR(params[first + Velmora::voiceParam(5, Voice::kCutoff)]->getValue(), cutoffOf(7), 1e-6f);
        if (format != "LV2")
            EXPECT_EQ(plugin->getCurrentProgram(), 7);
        plugin->releaseResources();
    };
    for (const char* format : kHostedFormats)
        check(format);
    settings.deleteFile();
}

// A program chosen as the VST 3 is created (as when a user picks a preset
// while adding it) applies whole, even when the host queued the values it had
// before and delivers them with the first blocks (Ardour does), and the host
// shows the program's values, not the ones it sent. Whether the instrument's
// reports of the program reach the host before the older values or after
// them depends on how long the host waits before its first block: both.
TEST_F(Host, AVst3ProgramChosenAtCreationAppliesWholeDespiteOlderQueuedValues)
{
    auto valuesAfter = [&](bool pushOldValues, int waitBeforeBlocks) {
        std::vector<float> values;
        auto plugin = load("VST3");
        if (plugin == nullptr)
            return values;
        const int first = instrumentsFirstParameter(*plugin);
        const auto& params = plugin->getParameters();
        std::vector<float> before;
        for (int i = 0; i < Velmora::kNumParams; ++i)
            before.push_back(params[first + i]->getValue());
        // Queued for the processor's next block.
        auto push = [&] {
            for (int i = 0; i < Velmora::kNumParams; ++i)
                params[first + i]->setValue(before[static_cast<size_t>(i)]);
        };
        if (pushOldValues)
            push();
        plugin->setCurrentProgram(5);
        pumpMessages(waitBeforeBlocks);
        plugin->prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(plugin->getTotalNumOutputChannels(), 512);
        for (int block = 0; block < 3; ++block)
        {
            if (pushOldValues && block == 1)
                push();
            juce::MidiBuffer midi;
            plugin->processBlock(buffer, midi);
            pumpMessages(30);
        }
        pumpMessages(300);
        for (int i = 0; i < Velmora::kNumParams; ++i)
            values.push_back(params[first + i]->getValue());
        plugin->releaseResources();
        return values;
    };
    const auto clean = valuesAfter(false, 10);
    ASSERT_EQ(clean.size(), static_cast<size_t>(Velmora::kNumParams));
    // Shorter and longer than the instrument's report interval (50 ms).
    for (const int wait : { 10, 120 })
    {
        SCOPED_TRACE("waited " + std::to_string(wait) + " ms before the first block");
        const auto pushed = valuesAfter(true, wait);
        ASSERT_EQ(pushed.size(), clean.size());
        std::string differ;
        for (size_t i = 0; i < clean.size(); ++i)
            if (clean[i] != pushed[i])
                differ += " " + std::to_string(i) + " (" + std::to_string(pushed[i]) + ", not "
                        + std::to_string(clean[i]) + ")";
        EXPECT_EQ(differ, "") << "parameters the host shows at the values from before the program";
    }
}

// The process has a home of its own (test_home.cpp), so plug-ins the user
// installed in ~/.vst3 or ~/.lv2 can never stand in for the ones just built.
int main(int argc, char** argv)
{
    prepareDisplay();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
