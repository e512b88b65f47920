#include "tools/dssi_synth.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
std::string describeRate(double sampleRate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", sampleRate);
    return text;
}

// The value a host starts a control input at, from its range hint: the
// DEFAULT_* bits pick a bound, a point between the bounds (geometric for
// logarithmic ports) or a constant; bounds are scaled by the sample rate when
// asked, and integer ports are rounded. Without a default we take the lower
// bound, else 0 kept inside the upper bound.
float defaultValue(const LADSPA_PortRangeHint& hint, double sampleRate)
{
    const LADSPA_PortRangeHintDescriptor bits = hint.HintDescriptor;
    const double scale = LADSPA_IS_HINT_SAMPLE_RATE(bits) ? sampleRate : 1.0;
    const double lower = hint.LowerBound * scale;
    const double upper = hint.UpperBound * scale;
    const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(bits) && lower > 0.0 && upper > 0.0;
    auto between = [&](double towardUpper)
    {
        if (logarithmic)
            return std::exp(std::log(lower) * (1.0 - towardUpper) + std::log(upper) * towardUpper);
        return lower * (1.0 - towardUpper) + upper * towardUpper;
    };

    double value = 0.0;
    switch (bits & LADSPA_HINT_DEFAULT_MASK)
    {
    case LADSPA_HINT_DEFAULT_MINIMUM:
        value = lower;
        break;
    case LADSPA_HINT_DEFAULT_LOW:
        value = between(0.25);
        break;
    case LADSPA_HINT_DEFAULT_MIDDLE:
        value = between(0.5);
        break;
    case LADSPA_HINT_DEFAULT_HIGH:
        value = between(0.75);
        break;
    case LADSPA_HINT_DEFAULT_MAXIMUM:
        value = upper;
        break;
    case LADSPA_HINT_DEFAULT_0:
        value = 0.0;
        break;
    case LADSPA_HINT_DEFAULT_1:
        value = 1.0;
        break;
    case LADSPA_HINT_DEFAULT_100:
        value = 100.0;
        break;
    case LADSPA_HINT_DEFAULT_440:
        value = 440.0;
        break;
    default:
        if (LADSPA_IS_HINT_BOUNDED_BELOW(bits))
            value = lower;
        else if (LADSPA_IS_HINT_BOUNDED_ABOVE(bits))
            value = std::min(0.0, upper);
        break;
    }
    if (LADSPA_IS_HINT_INTEGER(bits))
        value = std::round(value);
    return static_cast<float>(value);
}

// Silence run after a patch change, longer than amsynth's control smoothing.
constexpr double kSettleSeconds = 0.25;

// amsynth's envelope ports give the time in seconds as 0.0005 + value^3.
float amsynthEnvelopeTime(double seconds)
{
    return static_cast<float>(std::cbrt(std::max(0.0, seconds - 0.0005)));
}
} // namespace

DssiSynth::~DssiSynth()
{
    close();
}

bool DssiSynth::open(const std::string& soPath, double sampleRate, std::string& error, unsigned long maxFrames)
{
    close();
    error.clear();

    if (maxFrames == 0 || maxFrames > kMaxFramesLimit)
    {
        error = soPath + ": blocks of " + std::to_string(maxFrames) + " frames asked for (1 to "
                + std::to_string(kMaxFramesLimit) + " allowed)";
        return false;
    }
    if (!(sampleRate >= 1.0 && sampleRate <= 1.0e6))
    {
        error = soPath + ": unusable sample rate " + describeRate(sampleRate);
        return false;
    }
    struct stat info;
    if (::stat(soPath.c_str(), &info) != 0)
    {
        error = soPath + ": no such file (apt-get install amsynth for Debian's amsynth)";
        return false;
    }

    library = ::dlopen(soPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        const char* why = ::dlerror();
        error = soPath + ": cannot be loaded: " + (why != nullptr ? why : "unknown reason");
        return false;
    }

    auto fail = [&](const std::string& why)
    {
        error = soPath + ": " + why;
        close();
        return false;
    };

    ::dlerror();
    void* symbol = ::dlsym(library, "dssi_descriptor");
    if (symbol == nullptr)
        return fail("no dssi_descriptor function, so not a DSSI plug-in");
    const auto getDescriptor = reinterpret_cast<DSSI_Descriptor_Function>(symbol);
    descriptor = getDescriptor(0);
    if (descriptor == nullptr || descriptor->LADSPA_Plugin == nullptr)
        return fail("dssi_descriptor(0) gives no plug-in");
    if (descriptor->run_synth == nullptr && descriptor->run_multiple_synths == nullptr)
        return fail("the plug-in has neither run_synth nor run_multiple_synths");

    const LADSPA_Descriptor& plugin = *descriptor->LADSPA_Plugin;
    if (plugin.instantiate == nullptr || plugin.connect_port == nullptr || plugin.cleanup == nullptr)
        return fail("the plug-in lacks instantiate, connect_port or cleanup");
    if (plugin.PortCount > 0
        && (plugin.PortDescriptors == nullptr || plugin.PortRangeHints == nullptr || plugin.PortNames == nullptr))
        return fail("the plug-in's port tables are missing");

    blockLimit = maxFrames;
    rate = sampleRate;
    portValues.assign(plugin.PortCount, 0.0f);
    silence.assign(maxFrames, 0.0f);
    sortedEvents.assign(kMaxEventsPerBlock, snd_seq_event_t {});

    // Count the audio outputs first so their buffers never move once connected.
    unsigned long audioOutputs = 0;
    for (unsigned long port = 0; port < plugin.PortCount; ++port)
    {
        const LADSPA_PortDescriptor kind = plugin.PortDescriptors[port];
        if (LADSPA_IS_PORT_AUDIO(kind) && LADSPA_IS_PORT_OUTPUT(kind))
            ++audioOutputs;
    }
    if (audioOutputs == 0)
        return fail("the plug-in has no audio output");
    outputs.assign(audioOutputs, std::vector<float>(maxFrames, 0.0f));

    handle = plugin.instantiate(&plugin, static_cast<unsigned long>(std::lround(sampleRate)));
    if (handle == nullptr)
        return fail("the plug-in could not be instantiated at " + describeRate(sampleRate));

    const float unbounded = std::numeric_limits<float>::quiet_NaN();
    unsigned long nextOutput = 0;
    for (unsigned long port = 0; port < plugin.PortCount; ++port)
    {
        const LADSPA_PortDescriptor kind = plugin.PortDescriptors[port];
        if (LADSPA_IS_PORT_AUDIO(kind))
        {
            // An input's buffer stays silent: we only play the synthesizer.
            float* buffer = LADSPA_IS_PORT_OUTPUT(kind) ? outputs[nextOutput++].data() : silence.data();
            plugin.connect_port(handle, port, buffer);
            continue;
        }
        if (LADSPA_IS_PORT_CONTROL(kind) && LADSPA_IS_PORT_INPUT(kind))
        {
            const LADSPA_PortRangeHint& hint = plugin.PortRangeHints[port];
            const LADSPA_PortRangeHintDescriptor bits = hint.HintDescriptor;
            const double scale = LADSPA_IS_HINT_SAMPLE_RATE(bits) ? sampleRate : 1.0;
            ControlInfo info;
            info.name = plugin.PortNames[port] != nullptr ? plugin.PortNames[port] : "";
            info.port = port;
            const auto lower = static_cast<float>(hint.LowerBound * scale);
            const auto upper = static_cast<float>(hint.UpperBound * scale);
            info.minimum = LADSPA_IS_HINT_BOUNDED_BELOW(bits) ? lower : unbounded;
            info.maximum = LADSPA_IS_HINT_BOUNDED_ABOVE(bits) ? upper : unbounded;
            info.defaultValue = defaultValue(hint, sampleRate);
            info.integer = LADSPA_IS_HINT_INTEGER(bits) != 0;
            info.toggled = LADSPA_IS_HINT_TOGGLED(bits) != 0;
            portValues[port] = info.defaultValue;
            controlInputs.push_back(info);
        }
        // Control outputs land in their slot of portValues and are ignored.
        plugin.connect_port(handle, port, &portValues[port]);
    }

    if (plugin.activate != nullptr)
        plugin.activate(handle);
    activated = true;
    return true;
}

void DssiSynth::close()
{
    if (handle != nullptr)
    {
        const LADSPA_Descriptor& plugin = *descriptor->LADSPA_Plugin;
        if (activated && plugin.deactivate != nullptr)
            plugin.deactivate(handle);
        plugin.cleanup(handle);
    }
    handle = nullptr;
    activated = false;
    descriptor = nullptr;
    if (library != nullptr)
        ::dlclose(library);
    library = nullptr;
    blockLimit = 0;
    rate = 0.0;
    portValues.clear();
    controlInputs.clear();
    outputs.clear();
    silence.clear();
    sortedEvents.clear();
}

std::string DssiSynth::pluginName() const
{
    if (descriptor == nullptr || descriptor->LADSPA_Plugin->Name == nullptr)
        return {};
    return descriptor->LADSPA_Plugin->Name;
}

int DssiSynth::findControlInput(const std::string& portName) const
{
    for (std::size_t i = 0; i < controlInputs.size(); ++i)
        if (controlInputs[i].name == portName)
            return static_cast<int>(i);
    return -1;
}

bool DssiSynth::setControl(const std::string& portName, float value)
{
    const int index = findControlInput(portName);
    if (index < 0)
        return false;
    portValues[controlInputs[static_cast<std::size_t>(index)].port] = value;
    return true;
}

float DssiSynth::control(const std::string& portName) const
{
    const int index = findControlInput(portName);
    if (index < 0)
        return std::numeric_limits<float>::quiet_NaN();
    return portValues[controlInputs[static_cast<std::size_t>(index)].port];
}

std::vector<std::string> DssiSynth::controlNames() const
{
    std::vector<std::string> names;
    names.reserve(controlInputs.size());
    for (const ControlInfo& info : controlInputs)
        names.push_back(info.name);
    return names;
}

void DssiSynth::process(const snd_seq_event_t* events, unsigned long eventCount, unsigned long frames)
{
    if (handle == nullptr || frames == 0)
        return;
    frames = std::min(frames, blockLimit);
    if (events == nullptr)
        eventCount = 0;
    eventCount = std::min(eventCount, kMaxEventsPerBlock);

    // Insertion sort into our own buffer: stable, no allocation, and blocks
    // hold few events, usually already in order.
    for (unsigned long i = 0; i < eventCount; ++i)
    {
        snd_seq_event_t event = events[i];
        event.time.tick = static_cast<snd_seq_tick_time_t>(std::min<unsigned long>(event.time.tick, frames - 1));
        unsigned long slot = i;
        while (slot > 0 && sortedEvents[slot - 1].time.tick > event.time.tick)
        {
            sortedEvents[slot] = sortedEvents[slot - 1];
            --slot;
        }
        sortedEvents[slot] = event;
    }
    runBlock(frames, eventCount);
}

void DssiSynth::runBlock(unsigned long frames, unsigned long eventCount)
{
    snd_seq_event_t* events = eventCount > 0 ? sortedEvents.data() : nullptr;
    if (descriptor->run_synth != nullptr)
    {
        descriptor->run_synth(handle, frames, events, eventCount);
        return;
    }
    LADSPA_Handle instances[] = { handle };
    snd_seq_event_t* eventLists[] = { events };
    unsigned long eventCounts[] = { eventCount };
    descriptor->run_multiple_synths(1, instances, frames, eventLists, eventCounts);
}

const float* DssiSynth::output(int channel) const
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= outputs.size())
        return nullptr;
    return outputs[static_cast<std::size_t>(channel)].data();
}

bool DssiSynth::setUpBasicPatch(std::string& whatDiffers)
{
    struct Setting
    {
        const char* port;
        float value;
    };
    // amsynth's own port names and units (see its parameter table): times are
    // set through amsynthEnvelopeTime, osc_mix -1 is oscillator 1 alone, the
    // modulation amounts -1 (filter, amp) and 0 (pitch) are no modulation,
    // filter_cutoff is 16^value times the key-tracked note frequency.
    const Setting settings[] = {
        { "keyboard_mode", 0.0f },   // poly: one voice per key, no voice limit in the plug-in
        { "portamento_time", 0.0f },
        { "portamento_mode", 0.0f },
        { "osc1_waveform", 2.0f },   // triangle / saw, turned into a saw by the shape below
        { "osc1_pulsewidth", 1.0f }, // full rising ramp
        { "osc2_waveform", 2.0f },
        { "osc2_pulsewidth", 1.0f },
        { "osc2_range", 0.0f },
        { "osc2_pitch", 0.0f },
        { "osc2_detune", 0.0f },
        { "osc2_sync", 0.0f },
        { "osc_mix", -1.0f },        // oscillator 2 mixed out; it cannot be switched off
        { "osc_mix_mode", 0.0f },    // no ring modulation
        { "filter_type", 0.0f },     // low pass
        { "filter_slope", 1.0f },    // 24 dB / octave
        { "filter_cutoff", 0.75f },  // 8 times the note's frequency
        { "filter_resonance", 0.0f },
        { "filter_kbd_track", 1.0f },
        { "filter_vel_sens", 0.0f },
        { "filter_env_amount", 4.0f }, // the envelope's peak adds 4 times the note's frequency
        { "filter_attack", amsynthEnvelopeTime(0.0) },
        { "filter_decay", amsynthEnvelopeTime(0.5) },
        { "filter_sustain", 0.5f },
        { "filter_release", amsynthEnvelopeTime(0.3) },
        { "amp_attack", amsynthEnvelopeTime(0.0) },
        { "amp_decay", amsynthEnvelopeTime(0.3) },
        { "amp_sustain", 0.7f },
        { "amp_release", amsynthEnvelopeTime(0.3) },
        { "amp_vel_sens", 0.0f },    // the same level whatever the velocity
        { "lfo_freq", 0.0f },
        { "lfo_waveform", 0.0f },
        { "freq_mod_amount", 0.0f },
        { "freq_mod_osc", 0.0f },
        { "filter_mod_amount", -1.0f },
        { "amp_mod_amount", -1.0f },
        { "reverb_wet", 0.0f },
        { "reverb_roomsize", 0.0f },
        { "reverb_damp", 0.0f },
        { "reverb_width", 1.0f },
        { "distortion_crunch", 0.0f },
        // Gain 0.18^2 (-30 dB): 16 notes peak at 0.3 to 0.35, as their phases fall, under the level
        // (about 0.45 a channel) where amsynth's output limiter starts to pull the gain down.
        { "master_vol", 0.18f },
    };

    for (const Setting& setting : settings)
    {
        if (!setControl(setting.port, setting.value))
        {
            whatDiffers = std::string("amsynth's port ") + setting.port + " is missing; is this amsynth?";
            return false;
        }
    }

    // amsynth glides to new values of some controls (volume, oscillator mix) over a few blocks; run
    // silent blocks so that the first note already hears the patch alone.
    const auto settleFrames = static_cast<unsigned long>(rate * kSettleSeconds);
    for (unsigned long done = 0; done < settleFrames; done += blockLimit)
        process(nullptr, 0, blockLimit);

    whatDiffers = "amsynth's second oscillator can only be mixed out (osc_mix -1), not switched off, so every "
                  "voice still computes it and an idle LFO, and the distortion (a pow() per sample even at zero "
                  "crunch), the dry-only reverb and the output limiter still run on the mix. Its sawtooth is a "
                  "naive ramp with only slope limiting against aliasing, and its low-pass filter is two cascaded "
                  "biquads (24 dB/octave, Q 0.5 with resonance off) whose cutoff, filter envelope included, is "
                  "updated once every 64 samples.";
    return true;
}
