#pragma once

// The built plug-ins as JUCE's hosting code finds them on this platform: the
// formats it hosts here (LV2 only where JUCE hosts it), what each is given to
// load, and the VST 3 module opened by hand as a host's scanner opens it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

#if JUCE_LINUX
#include "tests/x11_atoms.h"
#endif

// The formats the instrument is hosted in, by JUCE's names.
#if JUCE_PLUGINHOST_LV2
inline const char* const kHostedFormats[] = { "VST3", "LV2" };
#else
inline const char* const kHostedFormats[] = { "VST3" };
#endif

// What JUCE's VST 3 host is given for a bundle: JUCE 7.0.5 opens the bundle
// folder on Linux, but only the module inside it on Windows.
inline juce::File vst3ToLoad(const juce::File& bundle)
{
#if JUCE_WINDOWS
    return bundle.getChildFile("Contents/x86_64-win").getChildFile(bundle.getFileName());
#else
    return bundle;
#endif
}

struct HostedFormat
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier; // what findAllTypesForFile is given
};

// A format by name with the identifier of the built plug-in in it (a VST 3
// from `vst3Bundle`, a copy of the built one if the test made one).
inline HostedFormat hostedFormat(const std::string& name,
                                 const juce::File& vst3Bundle = juce::File(VELMORA_VST3_BUNDLE))
{
#if JUCE_PLUGINHOST_LV2
    if (name == "LV2")
    {
        auto lv2 = std::make_unique<juce::LV2PluginFormat>();
        // LV2 hosts find plug-ins by URI on their search path: the build's folder.
        lv2->searchPathsForPlugins(
            juce::FileSearchPath(juce::File(VELMORA_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);
        return { std::move(lv2), VELMORA_LV2_URI };
    }
#endif
    jassert(name == "VST3");
    return { std::make_unique<juce::VST3PluginFormat>(), vst3ToLoad(vst3Bundle).getFullPathName() };
}

// The built plug-in of a format, found and created as a host does; null
// (with the reason in `error`) when the format does not find exactly one.
inline std::unique_ptr<juce::AudioPluginInstance> createHosted(const std::string& formatName, double rate,
                                                               int block, juce::String& error)
{
    const HostedFormat hosting = hostedFormat(formatName);
    juce::OwnedArray<juce::PluginDescription> types;
    hosting.format->findAllTypesForFile(types, hosting.identifier);
    if (types.size() != 1)
    {
        error = juce::String(formatName) + " found " + juce::String(types.size()) + " plug-ins";
        return nullptr;
    }
    return hosting.format->createInstanceFromDescription(*types[0], rate, block, error);
}

// Where the instrument's 303 parameters start in what a host lists (hosts
// may put their own first); the list's size when they are missing.
inline int instrumentsFirstParameter(const juce::AudioProcessor& p)
{
    const auto& all = p.getParameters();
    int first = 0;
    while (first < all.size() && all[first]->getName(64) != "Master Tune")
        ++first;
    return first;
}

// The module file opened without JUCE's host, entered and left with the
// calls the platform's hosts make (ModuleEntry/ModuleExit on Linux,
// InitDll/ExitDll on Windows).
class Vst3Module
{
public:
    explicit Vst3Module(const juce::File& file) { library.open(file.getFullPathName()); }
    ~Vst3Module()
    {
        if (auto exit = function<bool (*)()>(kExit); entered && exit != nullptr)
            exit();
    }

    bool isOpen() const { return library.getNativeHandle() != nullptr; }

    template <typename Function>
    Function function(const char* name)
    {
        return reinterpret_cast<Function>(library.getFunction(name));
    }

    bool enter()
    {
#if JUCE_WINDOWS
        auto entry = function<bool (*)()>("InitDll");
        entered = entry != nullptr && entry();
#else
        auto entry = function<bool (*)(void*)>("ModuleEntry");
        entered = entry != nullptr && entry(library.getNativeHandle());
#endif
        return entered;
    }

private:
#if JUCE_WINDOWS
    static constexpr const char* kExit = "ExitDll";
#else
    static constexpr const char* kExit = "ModuleExit";
#endif
    juce::DynamicLibrary library;
    bool entered = false;
};

// What a display needs before the host's windows open on it: an X server
// without a window manager lacks the atoms JUCE uses (x11_atoms.h).
inline void prepareDisplay()
{
#if JUCE_LINUX
    internWindowManagerAtoms();
#endif
}

// The test process's own home (test_home.cpp), which holds the Music folder
// with the settings file every instance reads, on every platform.
inline juce::File testHome()
{
    return juce::File(juce::SystemStats::getEnvironmentVariable("HOME", {}));
}
inline juce::File settingsFile()
{
    return testHome().getChildFile("Music/Quenvale/velmora.ini");
}
