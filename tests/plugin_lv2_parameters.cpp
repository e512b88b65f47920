// What an LV2 host learns of the parameters: from the manifest (kinds, plain
// ranges and defaults, labelled values) and from the plug-in while it runs
// (every value, also those a restore left as they were). Loaded through
// JUCE's LV2 hosting code, which reads the manifest as hosts do.

#include <juce_audio_processors/juce_audio_processors.h>

#include "instrument/velmora.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
class Lv2Parameters : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    void SetUp() override
    {
        format.searchPathsForPlugins(juce::FileSearchPath(bundle().getParentDirectory().getFullPathName()), true,
                                     false);
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, VELMORA_LV2_URI);
        ASSERT_EQ(types.size(), 1);
        juce::String error;
        plugin = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
        ASSERT_NE(plugin, nullptr) << error;
        const auto& all = plugin->getParameters();
        while (first < all.size() && all[first]->getName(64) != "Master Tune")
            ++first;
        ASSERT_LE(first + Velmora::kNumParams, all.size());
    }

    static juce::File bundle() { return juce::File(VELMORA_LV2_BUNDLE); }

    juce::AudioProcessorParameter& param(int index) { return *plugin->getParameters()[first + index]; }

    void processBlock()
    {
        juce::AudioBuffer<float> buffer(plugin->getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        plugin->processBlock(buffer, midi);
    }

    // The labels of a parameter's scale points, in the manifest's order.
    static std::vector<std::string> scalePointLabels(int index)
    {
        const auto text = bundle().getChildFile("dsp.ttl").loadFileAsString().toStdString();
        const std::string id = "plug:p" + juce::String(index).paddedLeft('0', 3).toStdString() + "\n";
        const auto start = text.find(id);
        EXPECT_NE(start, std::string::npos) << id;
        const auto block = text.substr(start, text.find("\n\n", start) - start);
        const std::regex label(R"re(\[\s*rdfs:label "([^"]*)")re");
        std::vector<std::string> labels;
        for (auto it = std::sregex_iterator(block.begin(), block.end(), label); it != std::sregex_iterator(); ++it)
            labels.push_back((*it)[1]);
        return labels;
    }

    juce::LV2PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int first = 0;

private:
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> Lv2Parameters::juceInit;

enum class Kind { toggle, integer, continuous };

// Records which parameters the host heard of.
struct Heard : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int index, float) override { indices.insert(index); }
    void parameterGestureChanged(int, bool) override {}
    std::set<int> indices;
};
} // namespace

// Switches (two values) are toggles, other stepped values integers with a step
// per value, the rest floats; defaults are plain values (JUCE's host shows
// integers as numbers and toggles as On/Off).
TEST_F(Lv2Parameters, HostsSeeSwitchesIntegersAndPlainDefaults)
{
    const struct
    {
        int index;
        Kind kind;
        int steps;
        const char* defaultText;
    } cases[] = {
        { Velmora::kMasterTune, Kind::continuous, 0, "0" },
        { Velmora::kSpeed, Kind::continuous, 0, "120" },
        { Velmora::kPitchBend, Kind::integer, 25, "4" },
        { Velmora::kMode, Kind::integer, 7, "0" },
        { Velmora::kTrackPrg, Kind::integer, 100, "0" },
        { Velmora::trackParam(0, Velmora::kTrackChannel), Kind::integer, 18, "16" },
        { Velmora::trackParam(5, Velmora::kTrackTranspose), Kind::integer, 49, "0" },
        { Velmora::voiceParam(0, Voice::kCutoff), Kind::integer, 256, "255" },
        { Velmora::voiceParam(5, Voice::kCoarse), Kind::integer, 49, "24" },
        { Velmora::kLinkPrograms, Kind::toggle, 2, "On" },
        { Velmora::kParamResolution, Kind::toggle, 2, "Off" },
        { Velmora::voiceParam(0, Voice::kSawtooth), Kind::toggle, 2, "On" },
        { Velmora::voiceParam(3, Voice::kLfoShape), Kind::toggle, 2, "Off" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(param(c.index).getName(64).toStdString());
        EXPECT_EQ(param(c.index).isBoolean(), c.kind == Kind::toggle);
        EXPECT_EQ(param(c.index).isDiscrete(), c.kind != Kind::continuous);
        if (c.kind != Kind::continuous)
            EXPECT_EQ(param(c.index).getNumSteps(), c.steps);
        EXPECT_EQ(param(c.index).getText(param(c.index).getDefaultValue(), 64).toStdString(), c.defaultText);
    }
}

// Labelled values only where every label names a distinct choice: not for
// numbers, nor for values shown at a coarser resolution ("0", "0", "1", ...).
TEST_F(Lv2Parameters, TheManifestLabelsOnlyDistinctChoices)
{
    std::vector<std::string> channels;
    for (int channel = 1; channel <= 16; ++channel)
        channels.push_back(std::to_string(channel));
    channels.insert(channels.end(), { "All", "X" });

    const struct
    {
        int index;
        std::vector<std::string> labels;
    } cases[] = {
        { Velmora::kMode,
          { "Normal", "Sequence A", "Sequence B", "Arpeggiator Up/Down", "Arpeggiator Assign", "Stack A", "Stack B" } },
        { Velmora::trackParam(0, Velmora::kTrackChannel), channels },
        { Velmora::trackParam(2, Velmora::kTrackMode), { "Monophonic", "Polyphonic", "Legato" } },
        { Velmora::kLinkPrograms, { "off", "on" } },
        { Velmora::voiceParam(1, Voice::kFilterEnvInvert), { "Norm", "Invert" } },
        { Velmora::kPitchBend, {} },
        { Velmora::kTrackPrg, {} },
        { Velmora::voiceParam(0, Voice::kCutoff), {} },
        { Velmora::voiceParam(4, Voice::kAmpEnvRelease), {} },
        { Velmora::kMasterVolume, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(scalePointLabels(c.index), c.labels) << c.index;
}

// JUCE's LV2 wrapper tells a host only of values that change and answers no
// request for them, so the plug-in sends every value at the start and after
// a restore: the host's view follows even where the restore changed nothing.
TEST_F(Lv2Parameters, TheHostHearsEveryValueAtTheStartAndAfterARestore)
{
    Heard heard;
    for (int index = 0; index < Velmora::kNumParams; ++index)
        param(index).addListener(&heard);
    auto heardAll = [&] {
        int count = 0;
        for (int index = 0; index < Velmora::kNumParams; ++index)
            count += heard.indices.count(first + index) != 0 ? 1 : 0;
        heard.indices.clear();
        return count;
    };

    plugin->prepareToPlay(48000.0, 512);
    processBlock();
    EXPECT_EQ(heardAll(), Velmora::kNumParams) << "at the start";

    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    for (int block = 0; block < 4; ++block)
        processBlock();
    heardAll();
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processBlock();
    EXPECT_EQ(heardAll(), Velmora::kNumParams) << "after restoring the same state";

    for (int index = 0; index < Velmora::kNumParams; ++index)
        param(index).removeListener(&heard);
    plugin->releaseResources();
}
