/*
 * Sets up the instrument: the description the host reads, the construction of tracks, voices,
 * programs and presets, each track's stereo gains, and a full stop of every note. The constructor
 * goes in a fixed order. It binds each voice to its track's state, reads parameters while the
 * restoring flag is set, applies all parameters, copies that state into every preset, and then
 * loads the programs.
 */
#include "instrument/velmora.h"

#include <algorithm>
#include <cmath>

// One label per output channel, in the order the constructor's SetChannelLabel loop assigns them:
// the sum pair first, then a left and right channel for each track.
const char* const Velmora::kOutputLabels[Velmora::kNumOutputs] = {
    "Sum L",     "Sum R",     "Track 1 L", "Track 1 R", "Track 2 L",
    "Track 2 R", "Track 3 L", "Track 3 R", "Track 4 L", "Track 4 R",
    "Track 5 L", "Track 5 R", "Track 6 L", "Track 6 R",
};

namespace
{
const char* const kDefaultPresetName = "Velmora";
constexpr double kTrackLfoRateHz = 1000.0;
constexpr double kInitialClickLevel = 0.5;
}

// This runs before any member exists, because its result goes to the Synth base. The size limits
// keep the 2:1 shape, from a third to three times the default size.
IPlugConfig Velmora::makeConfig()
{
    IPlugConfig config;
    config.nParams = kNumParams;
    config.nPresets = kNumPresets;
    config.channelIOStr = kChannelIOStr;
    config.pluginName = "Velmora";
    config.productName = "Velmora";
    config.mfrName = "Quenvale";
    config.vendorVersion = 0x00010004;
    config.uniqueID = FourCC("vlmr");
    config.mfrID = FourCC("QnVl");
    config.latency = 0;
    config.plugDoesMidiIn = true;
    config.plugDoesMidiOut = true;
    config.plugDoesMPE = true;
    config.plugDoesChunks = true;
    config.plugType = EPlugType::kInstrument;
    config.plugHasUI = true;
    config.plugWidth = 1024;
    config.plugHeight = 512;
    config.plugMinWidth = 341;
    config.plugMinHeight = 170;
    config.plugMaxWidth = 3072;
    config.plugMaxHeight = 1536;
    config.plugHostResize = false;
    config.bundleID = "com.quenvale.velmora";
    config.appGroupID = "group.com.quenvale.velmora";
    return config;
}

Velmora::Velmora(std::string bundle) : Synth(makeConfig()), bundleFolder(std::move(bundle))
{
    blockEvents.clear();

    for (auto& track : tracks)
    {
        track.lfo.setSampleRate(kTrackLfoRateHz);
        track.lfo.setModWheelSource(&track.modWheel);
    }

    for (int n = 0; n < kNumPrograms; ++n)
        programs[static_cast<std::size_t>(n)].number = static_cast<std::uint8_t>(n);

    clickLevel = kInitialClickLevel;
    clickOn = false;
    // Negative, so it cannot match any positive rate a host reports.
    sampleRate = -1.0;
    // isRestoring() reads this flag, and restoreFactoryPrgs skips updateTrackPrgs while it is set.
    // It is cleared before applyAllParams so that applying parameters takes full effect.
    restoring = true;

    for (int channel = 0; channel < kNumOutputs; ++channel)
        SetChannelLabel(channel, kOutputLabels[channel]);

    // Track voices play for their own track; pool voices start on track 1
    // until note assignment gives them another.
    for (int v = 0; v < kNumVoices; ++v)
    {
        // For example, voice 2 plays track 2 when there are at least three tracks. Every voice
        // from kNumTracks on shares track 0's LFO outputs, pitch bend and tune.
        const int track = v < kNumTracks ? v : 0;
        auto& state = tracks[static_cast<std::size_t>(track)];
        Voice& voice = voices[static_cast<std::size_t>(v)];
        voice.bind(this, track, state.lfo.getOutputs(), &state.pitchBend, &state.tune);
        voice.setStatusSlot(&voiceStatus[static_cast<std::size_t>(v)]);
    }

    // Reserved so that later adds of up to kNumTracks entries do not allocate.
    for (auto& list : channelTracks)
        list.reserve(kNumTracks);

    samplesPerTick = 0;
    initParameters();
    restoring = false;
    // The instrument starts from its parameters' values.
    applyAllParams();

    // Every preset starts as this state until a bank is loaded.
    MakeAllPresetsCurrentState(kDefaultPresetName);
    // Runs after the presets exist, because loading a bank or loadInitialBank overwrites them.
    initAllPrograms();
    // The editor opens with the configuration panel when the user chose so.
    configShown = isShowConfigAtStartup();
}

Velmora::~Velmora() = default;

// Equal-power pan, with panorama expected within 0..1. At 0 the left gain is volume and the right
// is 0. At 0.5 both are about 0.707 times volume, and the squares of the two gains always add up
// to volume squared.
void Velmora::updateTrackGains(TrackState& track)
{
    track.gainLeft.store(track.volume * std::sqrt(1.0 - track.panorama), std::memory_order_relaxed);
    track.gainRight.store(track.volume * std::sqrt(track.panorama), std::memory_order_relaxed);
}

// Covers all 16 MIDI channels, every pending event store and every voice, so that no note sounds
// or waits afterwards.
void Velmora::allNotesOff()
{
    for (int channel = 0; channel < 16; ++channel)
        clearKeyBuffer(channel);
    blockEvents.clear();
    eventQueue.clear();
    heldBackNoteOffs = {};
    anyHeldBack = false;
    for (auto& voice : voices)
        voice.fullStop();
    arpHold.store(false);
}
