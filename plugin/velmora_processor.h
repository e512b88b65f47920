#pragma once

// The host adapter: a JUCE AudioProcessor that owns one instrument and turns
// the host's calls (buses, MIDI, transport, sample rate) into calls on it.

#include "instrument/velmora.h"
#include "plugin/velmora_parameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class VelmoraProcessor : public juce::AudioProcessor,
                         private IHostDelegate,
                         private HostValueGate,
                         private juce::Timer
{
public:
    static constexpr int kNumOutputBuses = 1 + Velmora::kNumTracks;

    VelmoraProcessor();
    ~VelmoraProcessor() override;

    const juce::String getName() const override { return "Velmora"; }

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override { active.store(false); }

    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    void processorLayoutsChanged() override { mapHostChannels(); }

    bool supportsDoublePrecisionProcessing() const override { return true; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // The host's program list is the instrument's presets.
    int getNumPrograms() override { return synth->NPresets(); }
    int getCurrentProgram() override { return synth->GetCurrentPresetIdx(); }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;

    // The song's copy of the instrument: its whole state chunk.
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    Velmora& instrument() { return *synth; }

    // Reports that waited (made while the host set a value) go out now; a
    // wrapper that ends its block or flush with them calls this.
    void sendPendingReports();

private:
    static BusesProperties makeBuses();
    // The 303 parameters in groups of consecutive indices.
    void addParameterGroups();

    void InformHostOfParamChange(int index, double normalizedValue) override;
    // The host learns of a parameter the instrument changed: now, or at the
    // next tick of the message-thread timer.
    void reportToHost(int index);
    // An LV2 host learns every value at the next two blocks.
    void reportAllToLv2Host();
    void queueFullReport();
    void timerCallback() override;
    void InformHostOfPresetChange() override;

    template <typename Sample>
    void render(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);

    ITimeInfo readTransport();
    void passMidiIn(const juce::MidiBuffer& midi, int from, int to);
    void passMidiOut(juce::MidiBuffer& midi, int blockStart);

    std::unique_ptr<Velmora> synth;

    // The instrument always renders all 14 channels in double precision; the
    // host gets them in its own precision and for the buses it enabled.
    std::vector<double> scratch;
    std::array<double*, Velmora::kNumOutputs> scratchChannels {};
    int scratchFrames = 0;
    // Where each of the 14 channels goes in the host's buffer, -1 for a bus
    // the host has not enabled: worked out when the layout changes, not on
    // every block.
    std::array<int, Velmora::kNumOutputs> hostChannel {};
    void mapHostChannels();
    juce::MidiBuffer midiOut;
    std::array<std::atomic<std::uint64_t>, (Velmora::kNumParams + 63) / 64> pendingReports {};
    std::atomic<bool> presetChangePending { false };

    // After a program the host selected off the audio thread: the values
    // before and of the program, and how long older host values are dropped
    // (blocks left, or kGuardUntilReported until the timer has reported).
    // The host shows what it sent: the value the parameter kept is reported
    // again, or a host that queued older values would show them for good.
    bool dropStaleHostValue(int index, float value) override;
    // JUCE's VST 3 wrapper hands a host's change to the processor twice
    // while the transport stands: from the edit controller (on the host's
    // user-interface thread) and from the parameter queue of the next block.
    // While blocks come, both only leave the value for the block's start,
    // where it is applied once.
    bool deferHostChange(int index, float value) override;
    void applyDeferredHostChanges();
    std::array<std::atomic<std::uint64_t>, (Velmora::kNumParams + 63) / 64> deferredChanges {};
    std::vector<std::atomic<float>> deferredValues;
    // Between prepareToPlay and releaseResources: the host's blocks come.
    std::atomic<bool> active { false };
    static constexpr int kGuardBlocks = 2;
    static constexpr int kGuardUntilReported = -1;
    std::vector<std::atomic<float>> valueBeforeProgram;
    std::vector<std::atomic<float>> valueOfProgram;
    std::atomic<bool> programGuard { false };
    std::atomic<int> guardBlocksLeft { 0 };
    std::atomic<int> fullReportBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmoraProcessor)
};
