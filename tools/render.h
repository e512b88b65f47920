#pragma once

// The offline renderer's core, apart from its files: options, the length to
// render, and the run of the real plug-in code block by block with a MIDI
// file's events at their exact samples. velmora-render writes the blocks to
// WAV files; tests look at them directly.

#include "tools/smf.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <string>

namespace render
{
constexpr double kDefaultSeconds = 4.0;
// Room after a MIDI file's last event for the releases to sound out.
constexpr double kReleaseTailSeconds = 2.0;
constexpr double kMaxSeconds = 3600.0;

// The options and the environment, with this processor's paths of the voices.
std::string usage();

struct Options
{
    double rate = 48000.0;
    int block = 512;
    double seconds = kDefaultSeconds;
    bool secondsGiven = false;
    bool stems = false;
    // 32-bit floating-point WAV samples instead of 24-bit integers.
    bool floatSamples = false;
    // A factory program (0..99) every track plays instead of the first
    // preset's programs; -1 for none.
    int program = -1;
    std::string midiPath;
    std::string output;
};

// Returns an error text, or an empty string when the options are usable.
std::string parseOptions(int argc, const char* const* argv, Options& options, bool& helpOnly);

// What one run plays: the options, the song (empty without --midi) and the
// number of frames.
struct Job
{
    Options options;
    smf::Song song;
    std::int64_t totalFrames = 0;
};

// Reads the MIDI file, if one is given, and works out the length. On failure
// error is one line that names the file.
bool prepare(const Options& options, Job& job, std::string& error);

// Adds the song's events from index next on that fall into the block of
// frames starting at sample start, at their offsets in the block; next moves
// past them. Events on one sample keep their order in the song.
void addBlockEvents(const smf::Song& song, double rate, std::int64_t start, int frames, std::size_t& next,
                    juce::MidiBuffer& midi);

// Gets each rendered block: all output channels (sum, then the six tracks'
// stereo pairs) and the number of frames in it. Returning false stops the run.
using BlockSink = std::function<bool(const juce::AudioBuffer<float>& block, int frames)>;

// Runs the instrument through the plug-in adapter for the whole job; false
// when the sink stopped it.
bool run(const Job& job, const BlockSink& sink);
} // namespace render
