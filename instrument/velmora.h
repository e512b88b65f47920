#pragma once

// The instrument: six tracks, 96 voices, one summed and six per-track stereo
// outputs. One object per plug-in instance; the host adapter, the offline
// renderer and the tests all drive this same class.

#include "instrument/eventqueue.h"
#include "synth/lfo.h"
#include "synth/synth.h"
#include "synth/voice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

struct TrackState
{
    LFO lfo;
    std::string prgName;
    std::uint8_t channel = 0xFF;
    int voiceMode = 0;
    bool cycle = true;
    bool seqActive = false;
    bool recArmed = false;
    bool prgModified = false;
    int transpose = 0;
    std::atomic<double> tune { 0.0 }; // pitch units, read by the voices at every tick
    double pitchBend = 0.0;
    double modWheel = 0.0;
    // Written by parameter changes on either thread, read by the mixer.
    std::atomic<double> gainLeft { 0.0 };
    std::atomic<double> gainRight { 0.0 };
    int ledState = 0;
    double volume = 1.0;
    double panorama = 0.5;
};

// The process-wide white-noise generator. Instances on different audio
// threads draw from one seed; each draw of a run of values is one atomic
// step, so no update is ever torn or lost.
class NoiseSource
{
public:
    // Takes n consecutive values off the shared sequence and returns the seed
    // they start from: value k (1-based) is start x 16807^k.
    static std::uint32_t reserve(int n);
    static std::uint32_t seed() { return randSeed.load(std::memory_order_relaxed); }
    static void setSeed(std::uint32_t s) { randSeed.store(s, std::memory_order_relaxed); }

    static constexpr std::uint32_t kMultiplier = 16807;
    static constexpr double kScale = 4.6566129e-10; // 1 / 2^31

    static std::uint32_t next(std::uint32_t state) { return state * kMultiplier; }
    static double toSample(std::uint32_t state)
    {
        return static_cast<std::int32_t>(state) * kScale;
    }

private:
    static std::atomic<std::uint32_t> randSeed;
};

class Velmora : public Synth
{
public:
    static constexpr int kNumTracks = 6;
    static constexpr int kNumVoices = 96;
    static constexpr int kNumOutputs = 2 + 2 * kNumTracks;
    static constexpr int kNumParams = 303;
    static constexpr int kNumPresets = 64;
    static constexpr const char* kChannelIOStr =
        " 0-2 0-2.2 0-2.2.2 0-2.2.2.2 0-2.2.2.2.2 0-2.2.2.2.2.2 0-2.2.2.2.2.2.2";
    static const char* const kOutputLabels[kNumOutputs];

    Velmora();
    ~Velmora() override;

    void OnReset() override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override;

    // Silences everything at once: voices stop without release, pending
    // events are dropped.
    void allNotesOff();

    static IPlugConfig makeConfig();

    int getSamplesPerTick() const { return samplesPerTick; }
    const TrackState& getTrackState(int track) const { return tracks[static_cast<std::size_t>(track)]; }
    TrackState& getTrackState(int track) { return tracks[static_cast<std::size_t>(track)]; }
    const Voice& getVoice(int v) const { return voices[static_cast<std::size_t>(v)]; }
    Voice& getVoice(int v) { return voices[static_cast<std::size_t>(v)]; }

    // Events of the current control tick, performed at their sample.
    InBlockEventList& inBlockEvents() { return blockEvents; }

    // "Master Tune" -1..1 semitone.
    void setMasterTune(double value) { masterTune.store(value * 128.0, std::memory_order_relaxed); }

    // Track tune -1..1 semitone, volume 0..2 and panorama 0..1 (constant
    // power: the centre gives each side volume x 0.7071).
    void setTrackTune(int track, double value);
    void setTrackVolume(int track, double volume);
    void setTrackPanorama(int track, double panorama);

    // Master volume 0..1 ("Master Volume"); the mix runs at half of it.
    void setMasterVolume(double value) { masterGain.store(value * 0.5, std::memory_order_relaxed); }
    double getMasterGain() const { return masterGain.load(std::memory_order_relaxed); }

    // Metronome click, switched and levelled from the front panel.
    void setClickOn(bool on) { clickOn.store(on, std::memory_order_relaxed); }
    void setClickLevel(double level) { clickLevel.store(level, std::memory_order_relaxed); }
    bool isRestoring() const { return restoring.load(); }

private:
    struct ClickFilter
    {
        double b0 = 0.0, a1 = 0.0, a2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        double d = 0.0;
    };

    void setupClick(double rate);
    void updateTrackGains(TrackState& track);
    void performEvent(const EventMsg& event);
    void renderChunk(double** outputs, int start, int length);
    void renderSpan(double** outputs, int start, int length);

    static constexpr int kMaxSpan = 256;
    std::array<double, kMaxSpan> noise {};
    static constexpr int kVoiceGroup = 4;
    std::array<std::array<double, kMaxSpan>, kVoiceGroup> voiceBuffers {};

    std::array<TrackState, kNumTracks> tracks;
    std::array<Voice, kNumVoices> voices;
    InBlockEventList blockEvents;

    double sampleRate = -1.0;
    int samplesPerTick = 0;
    int samplesToNextTick = 0;

    std::atomic<double> masterGain { 0.25 };
    std::atomic<bool> clickOn { false };
    std::atomic<double> clickLevel { 0.5 };
    int clickSamplesLeft = 0;
    ClickFilter click;

    std::atomic<bool> restoring { true };
};
