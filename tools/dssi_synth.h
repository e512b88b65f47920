#pragma once

// A minimal DSSI host for one synthesizer plug-in, with no JUCE, so the host
// benchmark can time Debian's amsynth beside the other peers through its own
// C interface. It loads the shared object, instantiates the first plug-in at
// one sample rate, gives every port memory of its own (control inputs start
// at the defaults their range hints give, as hosts work them out) and runs
// one block at a time with ALSA sequencer events, as DSSI has them.
//
// Everything is allocated in open(); process() allocates nothing itself (what
// the plug-in does inside run_synth is its own business). Nothing throws
// across the C interface.

#include <dssi.h> // with <ladspa.h> and <alsa/seq_event.h>

#include <string>
#include <vector>

class DssiSynth
{
public:
    // Blocks longer than this are refused at open; the benchmark uses 512.
    static constexpr unsigned long kMaxFramesLimit = 4096;
    // Events one block passes on; any beyond are dropped.
    static constexpr unsigned long kMaxEventsPerBlock = 1024;

    // One control input port as its range hint describes it.
    struct ControlInfo
    {
        std::string name;
        unsigned long port = 0;
        float minimum = 0.0f; // NaN when unbounded
        float maximum = 0.0f; // NaN when unbounded
        float defaultValue = 0.0f;
        bool integer = false;
        bool toggled = false;
    };

    DssiSynth() = default;
    ~DssiSynth();
    DssiSynth(const DssiSynth&) = delete;
    DssiSynth& operator=(const DssiSynth&) = delete;

    // Loads the plug-in at soPath (its first descriptor), instantiates it at
    // sampleRate for blocks of up to maxFrames, connects every port and
    // activates it. On failure returns false with error set to one line that
    // names the file, and leaves nothing loaded.
    bool open(const std::string& soPath, double sampleRate, std::string& error,
              unsigned long maxFrames = kMaxFramesLimit);
    // Deactivates, frees and unloads; open() and the destructor call it.
    void close();
    bool isOpen() const { return handle != nullptr; }

    // The plug-in's name, as its LADSPA descriptor gives it.
    std::string pluginName() const;

    // Control inputs by port name. setControl returns false when there is no
    // such port; control() gives NaN then. Values are not clamped: the
    // plug-in sees them at the start of the next block.
    bool setControl(const std::string& portName, float value);
    float control(const std::string& portName) const;
    std::vector<std::string> controlNames() const;
    const std::vector<ControlInfo>& controls() const { return controlInputs; }

    // Runs one block of frames (at most the maxFrames given to open; longer
    // blocks are cut to it) with events whose time.tick is the frame offset in
    // the block, built with the snd_seq_ev_set_* macros of <alsa/asoundlib.h>
    // (macros only: no need to link libasound). The events need not be in
    // order: a copy is sorted by time, keeping the order of events on one
    // frame, and ticks past the block are moved to its last frame.
    void process(const snd_seq_event_t* events, unsigned long eventCount, unsigned long frames);

    // The last block's audio from audio output port number channel (0 left,
    // 1 right for amsynth), or nullptr when there is no such output.
    const float* output(int channel) const;
    int outputCount() const { return static_cast<int>(outputs.size()); }
    unsigned long maxFrames() const { return blockLimit; }

    // amsynth only: sets its controls to the simplest subtractive patch (one
    // sawtooth, low-pass filter moderately open without resonance, modest
    // filter envelope, amp envelope 0 / 0.3 s / 0.7 / 0.3 s, no LFO, glide or
    // effects, polyphonic, level for 16 notes without clipping), then runs a
    // quarter second of silence for its control smoothing to settle. Returns
    // false when one of its ports is missing (whatDiffers then names it);
    // otherwise whatDiffers says in plain words what still differs from a
    // simple one-oscillator analog-style voice.
    bool setUpBasicPatch(std::string& whatDiffers);

private:
    int findControlInput(const std::string& portName) const;
    void runBlock(unsigned long frames, unsigned long eventCount);

    void* library = nullptr;
    const DSSI_Descriptor* descriptor = nullptr;
    LADSPA_Handle handle = nullptr;
    bool activated = false;
    unsigned long blockLimit = 0;
    double rate = 0.0;

    // One float per port: control inputs hold their values, control outputs
    // are written by the plug-in and ignored. Never resized once connected.
    std::vector<float> portValues;
    std::vector<ControlInfo> controlInputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float> silence; // for any audio inputs
    std::vector<snd_seq_event_t> sortedEvents;
};
