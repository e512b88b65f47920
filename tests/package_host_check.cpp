// What a host finds of an installed Velmora: JUCE's VST 3 hosting scans its
// default folders (or loads one bundle), finds the instrument with the class
// of the bundle just built, and plays a note through it.
//
//   velmora_package_host_check --reference <built Velmora.vst3>
//                              (--scan-default <folder it must be found in> | --bundle <Velmora.vst3>)
//
// Exits 0 when all of that holds, 1 with the reason otherwise.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
int fail(const juce::String& why)
{
    std::fprintf(stderr, "velmora_package_host_check: %s\n", why.toRawUTF8());
    return 1;
}

std::unique_ptr<juce::PluginDescription> velmoraIn(juce::VST3PluginFormat& format, const juce::String& bundle)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle);
    for (auto* type : types)
        if (type->name == "Velmora" && type->manufacturerName == "Quenvale")
            return std::make_unique<juce::PluginDescription>(*type);
    return nullptr;
}

// A note on channel 1 for a quarter of a second: the sum sounds, finite.
float peakOfANote(juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), 512);
    float peak = 0.0f;
    for (int block = 0; block < 24; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 57, (juce::uint8) 100), 0);
        buffer.clear();
        plugin.processBlock(buffer, midi);
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (!std::isfinite(buffer.getSample(0, n)))
                return -1.0f;
        peak = std::max(peak, buffer.getMagnitude(0, 0, buffer.getNumSamples()));
    }
    plugin.releaseResources();
    return peak;
}
} // namespace

int main(int argc, char** argv)
{
    juce::String reference, scanFolder, bundle;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option(argv[i]);
        if (option == "--reference")
            reference = argv[i + 1];
        else if (option == "--scan-default")
            scanFolder = argv[i + 1];
        else if (option == "--bundle")
            bundle = argv[i + 1];
    }
    if (reference.isEmpty() || scanFolder.isEmpty() == bundle.isEmpty())
        return fail("usage: --reference <bundle> (--scan-default <folder> | --bundle <bundle>)");

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    const auto built = velmoraIn(format, reference);
    if (built == nullptr)
        return fail("the built bundle " + reference + " holds no Velmora");

    std::unique_ptr<juce::PluginDescription> found;
    if (scanFolder.isNotEmpty())
    {
        // As a host scans: every bundle in the default folders.
        const auto locations = format.getDefaultLocationsToSearch();
        int copies = 0;
        for (const auto& file : format.searchPathsForPlugins(locations, true, false))
            if (auto description = velmoraIn(format, file))
            {
                ++copies;
                found = std::move(description);
            }
        if (copies != 1)
            return fail("the default folders (" + locations.toString() + ") hold " + juce::String(copies)
                        + " copies of Velmora");
        if (!juce::File(found->fileOrIdentifier).isAChildOf(juce::File(scanFolder)))
            return fail("Velmora was found in " + found->fileOrIdentifier + ", not in " + scanFolder);
    }
    else
    {
        found = velmoraIn(format, bundle);
        if (found == nullptr)
            return fail(bundle + " holds no Velmora");
    }
    // JUCE's host derives the identifier from the class it found.
    if (found->uniqueId != built->uniqueId || found->version != built->version)
        return fail("the class found differs from the built one");

    juce::String error;
    auto plugin = format.createInstanceFromDescription(*found, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail("cannot load " + found->fileOrIdentifier + ": " + error);
    const float peak = peakOfANote(*plugin);
    if (!(peak > 0.01f))
        return fail("a note played through " + found->fileOrIdentifier + " gave a peak of " + juce::String(peak));
    std::printf("Velmora %s from %s plays a note (peak %.3f)\n", found->version.toRawUTF8(),
                found->fileOrIdentifier.toRawUTF8(), static_cast<double>(peak));
    return 0;
}
