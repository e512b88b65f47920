/*
 * Wraps a ClapHost in `juce::AudioPluginInstance` so that tests written against JUCE's hosting API
 * drive the CLAP build. `create` loads the module and makes the plug-in, and the constructor wraps
 * each parameter the plug-in reports as a hosted JUCE parameter. `prepareToPlay` reactivates the
 * plug-in. `processBlock` queues the block's MIDI, turns the play head into a transport, runs one
 * block and copies the float output back.
 */
#pragma once

// The built Velmora.clap behind JUCE's plug-in instance interface, so that
// tests written against JUCE's hosting of the VST 3 and LV2 run through the
// CLAP plug-in too: MIDI becomes CLAP MIDI events at their samples, the play
// head becomes a transport event per block, parameters are set by their
// plain values and the state is the plug-in's own bytes.

#include "tests/clap_host.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <string>

class ClapInstance : public juce::AudioPluginInstance
{
public:
    // Null, with the reason in `error`, when the module does not load.
    static std::unique_ptr<ClapInstance> create(const juce::File& module, juce::String& error)
    {
        // Fails when the module does not load, the factory lacks the id, or the params or state
        // extension is missing, since ClapHost::create returns false in each case.
        auto host = std::make_unique<ClapHost>(module);
        if (!host->create("com.example.quenvale.velmora"))
        {
            error = "cannot create the CLAP plug-in from " + module.getFullPathName();
            return nullptr;
        }
        // The constructor is private, so `new` is used rather than `make_unique`.
        return std::unique_ptr<ClapInstance>(new ClapInstance(std::move(host)));
    }

    // The plug-in is destroyed here, before the owned host's destructor deinitialises the entry.
    ~ClapInstance() override { host->destroy(); }

    void fillInPluginDescription(juce::PluginDescription& d) const override
    {
        d.name = "Velmora";
        d.pluginFormatName = "CLAP";
        d.isInstrument = true;
        d.numOutputChannels = 14;
    }

    const juce::String getName() const override { return "Velmora"; }

    void prepareToPlay(double rate, int block) override
    {
        // Any earlier activation is torn down first, so a second call with another rate or block
        // size activates afresh.
        host->destroyActivation();
        host->activate(rate, static_cast<std::uint32_t>(block));
        // Kept for the samples-to-seconds conversion in `readPlayHead`.
        sampleRate = rate;
    }

    void releaseResources() override { host->destroyActivation(); }

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const int frames = buffer.getNumSamples();
        // Each message becomes a CLAP MIDI event at its sample position, with missing data bytes
        // sent as 0; a two-byte program change, for example, gets a data2 of 0.
        for (const auto event : midi)
        {
            const auto* bytes = event.data;
            host->midi(static_cast<std::uint32_t>(event.samplePosition), bytes[0],
                       event.numBytes > 1 ? bytes[1] : 0, event.numBytes > 2 ? bytes[2] : 0);
        }
        readPlayHead();
        host->process(static_cast<std::uint32_t>(frames));
        // Only channels that exist both in the buffer and among the 14 host channels are copied.
        // The MIDI buffer is then emptied rather than filled with the plug-in's output events.
        for (int ch = 0; ch < buffer.getNumChannels() && ch < 14; ++ch)
            buffer.copyFrom(ch, 0, host->channels[static_cast<std::size_t>(ch)].data(), frames);
        midi.clear();
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& data) override
    {
        const auto bytes = host->saveState();
        // When the plug-in fails to save, the block is replaced by empty data.
        data.replaceAll(bytes.data(), bytes.size());
    }

    void setStateInformation(const void* data, int size) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        host->loadState({ bytes, bytes + size });
    }

private:
    // A parameter by its plain value: a stepped one takes the nearest step.
    class Parameter : public juce::HostedAudioProcessorParameter
    {
    public:
        Parameter(ClapHost& h, const clap_param_info_t& i) : host(h), info(i) {}

        // Maps the plain value onto 0..1 over min..max. If `get_value` fails, `v` keeps the
        // minimum and reads as 0. On a 0..127 parameter, 64 gives about 0.504.
        float getValue() const override
        {
            double v = info.min_value;
            host.params->get_value(host.plugin, info.id, &v);
            return static_cast<float>((v - info.min_value) / range());
        }

        void setValue(float normalised) override
        {
            // A stepped 0..127 parameter at 0.5 gives 63.5, which rounds to 64. The change is
            // queued at time 0. Outside processing, `flush` delivers it at once; otherwise it
            // waits for the next block.
            double v = info.min_value + normalised * range();
            if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0)
                v = std::round(v);
            host.setParam(0, info.id, v);
            if (!host.isProcessing())
                host.flush();
        }

        float getDefaultValue() const override
        {
            return static_cast<float>((info.default_value - info.min_value) / range());
        }
        juce::String getName(int length) const override { return juce::String(info.name).substring(0, length); }
        juce::String getLabel() const override { return {}; }
        float getValueForText(const juce::String&) const override { return 0.0f; }
        juce::String getParameterID() const override { return juce::String(info.id); }

    private:
        // A range whose max is not above its min counts as 1, so the divisions above never divide
        // by zero.
        double range() const { return info.max_value > info.min_value ? info.max_value - info.min_value : 1.0; }

        ClapHost& host;
        clap_param_info_t info;
    };

    explicit ClapInstance(std::unique_ptr<ClapHost> h)
        : AudioPluginInstance(makeBuses()), host(std::move(h))
    {
        // Parameters whose `get_info` fails are skipped, so JUCE's parameter indices can differ
        // from CLAP's.
        const std::uint32_t count = host->params->count(host->plugin);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            clap_param_info_t info {};
            if (host->params->get_info(host->plugin, i, &info))
                addHostedParameter(std::make_unique<Parameter>(*host, info));
        }
    }

    // Seven enabled stereo output buses and no inputs, matching the seven two-channel ports of
    // ClapHost::runBlock.
    static BusesProperties makeBuses()
    {
        BusesProperties buses;
        for (int port = 0; port < 7; ++port)
            buses.addBus(false, "Out " + juce::String(port + 1), juce::AudioChannelSet::stereo(), true);
        return buses;
    }

    // The play head as the block's transport event.
    void readPlayHead()
    {
        // Cleared first so that a block with no play head or no position carries no transport.
        host->transportOn = false;
        auto* head = getPlayHead();
        if (head == nullptr)
            return;
        const auto position = head->getPosition();
        if (!position.hasValue())
            return;
        clap_event_transport_t& t = host->transport;
        t = {};
        t.header = { sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
        if (const auto bpm = position->getBpm())
        {
            t.flags |= CLAP_TRANSPORT_HAS_TEMPO;
            t.tempo = *bpm;
        }
        if (const auto ppq = position->getPpqPosition())
        {
            t.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
            // CLAP beat times are fixed point: a PPQ of 2.5 becomes llround(2.5 *
            // CLAP_BEATTIME_FACTOR). An unknown bar start falls back to 0.
            t.song_pos_beats = std::llround(*ppq * CLAP_BEATTIME_FACTOR);
            t.bar_start = std::llround(position->getPpqPositionOfLastBarStart().orFallback(0.0) * CLAP_BEATTIME_FACTOR);
        }
        if (const auto samples = position->getTimeInSamples())
        {
            t.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
            // Samples become seconds through the rate saved in `prepareToPlay`; 96000 samples at
            // 48000 Hz is 2 seconds before scaling by CLAP_SECTIME_FACTOR.
            t.song_pos_seconds = std::llround(static_cast<double>(*samples) / sampleRate * CLAP_SECTIME_FACTOR);
        }
        if (const auto signature = position->getTimeSignature())
        {
            t.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
            t.tsig_num = static_cast<std::uint16_t>(signature->numerator);
            t.tsig_denom = static_cast<std::uint16_t>(signature->denominator);
        }
        if (position->getIsPlaying())
            t.flags |= CLAP_TRANSPORT_IS_PLAYING;
        host->transportOn = true;
    }

    std::unique_ptr<ClapHost> host;
    double sampleRate = 48000.0;
};
