/*
 * Parses the renderer's command line into Options, turns them into a Job, and plays that job
 * through the plug-in processor one block at a time. The calls go in order: parseOptions, then
 * prepare, which reads any MIDI file and fixes the frame count, then run. Each block, run asks
 * addBlockEvents for the song's events that fall inside it, using a cursor into the time-ordered
 * event list that only moves forward. Each rendered buffer goes to a caller-supplied sink, which
 * can stop the run. usage builds the help text, including the voice code paths that this build
 * reports.
 */
#include "tools/render.h"

#include "plugin/velmora_processor.h"
#include "synth/voice_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace render
{
// VoiceLanes::names() gives a comma-and-space separated list; each separator becomes "|" so the
// list reads as a set of choices, e.g. "A, B, C" becomes "A|B|C".
std::string usage()
{
    // The voices' paths as this processor's build names them.
    std::string paths = VoiceLanes::names();
    // The search starts again from the beginning after each replacement; this still ends, because
    // each ", " found is replaced by a single "|".
    for (std::size_t at = paths.find(", "); at != std::string::npos; at = paths.find(", "))
        paths.replace(at, 2, "|");
    return "usage: velmora-render [options] OUTPUT.wav\n"
           "  --midi FILE.mid play a Standard MIDI File (type 0 or 1) through the instrument\n"
           "  --rate HZ       sample rate, 8000 to 384000 (default 48000)\n"
           "  --block N       block size in frames, 1 to 8192 (default 512)\n"
           "  --seconds S     length in seconds, above 0 and up to 3600 (default 4, or with\n"
           "                  --midi the file's length plus 2 for the releases)\n"
           "  --program N     play factory program N (0 to 99) on every track\n"
           "  --stems         also write each track's stereo output as OUTPUT-track1.wav ...\n"
           "  --float         write 32-bit floating-point samples (default 24-bit integers)\n"
           "  --help          show this text\n"
           "environment:\n"
           "  VELMORA_SIMD="
           + paths
           + "\n"
             "                  force the voices' code path (all give the same output; the\n"
             "                  default is the fastest this processor has)\n";
}

namespace
{
// Succeeds only when the whole text is one finite number within [low, high]; on failure value is
// left unchanged. "48000" passes, and "1e3" reads as 1000. "48k" fails because strtod stops at the
// 'k'.
bool parseNumber(const std::string& text, double low, double high, double& value)
{
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The empty check matters: strtod on "" returns 0 with end already at the terminator, so
    // without it an empty argument would be read as 0.
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(parsed) || parsed < low
        || parsed > high)
        return false;
    value = parsed;
    return true;
}

// One decimal place for error messages, e.g. 3725.46 becomes "3725.5".
std::string formatSeconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}
} // namespace

// Fields of options that no argument mentions keep their values. Arguments are handled left to
// right, and the first error is returned at once. So "--rate x --help" reports the rate error,
// while "--help --rate x" only sets helpOnly and returns an empty string.
std::string parseOptions(int argc, const char* const* argv, Options& options, bool& helpOnly)
{
    helpOnly = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read that
        // value again as an option or output name; returns false when the option is the last
        // argument.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };

        std::string text;
        double number = 0.0;
        if (arg == "--help" || arg == "-h")
        {
            helpOnly = true;
            return {};
        }
        if (arg == "--stems")
        {
            options.stems = true;
        }
        else if (arg == "--float")
        {
            options.floatSamples = true;
        }
        else if (arg == "--midi")
        {
            if (!value(text) || text.empty())
                return "--midi needs a MIDI file";
            options.midiPath = text;
        }
        else if (arg == "--rate")
        {
            if (!value(text) || !parseNumber(text, 8000.0, 384000.0, number))
                return "--rate needs a sample rate from 8000 to 384000 Hz";
            options.rate = number;
        }
        else if (arg == "--block")
        {
            // The floor test rejects fractions such as 512.5; "1e2" still passes as 100.
            if (!value(text) || !parseNumber(text, 1.0, 8192.0, number)
                || number != std::floor(number))
                return "--block needs a whole number of frames from 1 to 8192";
            options.block = static_cast<int>(number);
        }
        else if (arg == "--program")
        {
            // The upper bound comes from Velmora::kNumPrograms, so the range accepted here follows
            // that constant.
            if (!value(text) || !parseNumber(text, 0.0, Velmora::kNumPrograms - 1, number)
                || number != std::floor(number))
                return "--program needs a factory program number from 0 to 99";
            options.program = static_cast<int>(number);
        }
        else if (arg == "--seconds")
        {
            // parseNumber accepts its lower bound, so 0 passes it; the extra test limits the
            // length to values strictly above 0.
            if (!value(text) || !parseNumber(text, 0.0, kMaxSeconds, number) || number <= 0.0)
                return "--seconds needs a length above 0 and up to 3600";
            options.seconds = number;
            options.secondsGiven = true;
        }
        else if (!arg.empty() && arg[0] == '-')
        {
            return "unknown option " + arg;
        }
        else if (options.output.empty())
        {
            options.output = arg;
        }
        else
        {
            return "more than one output file given (" + options.output + ", " + arg + ")";
        }
    }
    if (options.output.empty())
        return "no output file given";
    return {};
}

// Starts from a fresh Job, so nothing is left over from an earlier call. Without --midi the song
// stays empty and the length is options.seconds. With --midi and no --seconds, the length is the
// song's length plus the release tail: a 10.3 s song gives 12.3 s, which is 590400 frames at 48000
// Hz.
bool prepare(const Options& options, Job& job, std::string& error)
{
    job = Job {};
    job.options = options;
    double seconds = options.seconds;
    if (!options.midiPath.empty())
    {
        if (!smf::readFile(options.midiPath, job.song, error))
        {
            error = options.midiPath + ": " + error;
            return false;
        }
        if (!options.secondsGiven)
        {
            seconds = job.song.lengthSeconds + kReleaseTailSeconds;
            // Written in negated form so that a NaN length also fails, not just one over the
            // limit.
            if (!(seconds <= kMaxSeconds))
            {
                error = options.midiPath + ": the song lasts " + formatSeconds(job.song.lengthSeconds)
                        + " s, longer than the 3600 s the renderer plays (--seconds sets a length)";
                return false;
            }
        }
    }
    // At least one frame, so a run always produces a block; e.g. 4 s at 48000 Hz gives 192000
    // frames.
    job.totalFrames = std::max<std::int64_t>(1, std::llround(seconds * options.rate));
    return true;
}

// next must hold the value left by the previous call for the block just before this one. The loop
// stops at the first event at or after the block's end, so that event waits for a later block.
// Example: start 512, frames 512, an event at 0.012 s at 48000 Hz is at sample 576 and is added at
// offset 64.
void addBlockEvents(const smf::Song& song, double rate, std::int64_t start, int frames, std::size_t& next,
                    juce::MidiBuffer& midi)
{
    const std::int64_t end = start + frames;
    for (; next < song.events.size(); ++next)
    {
        const smf::Event& event = song.events[next];
        const std::int64_t position = smf::samplePosition(event.seconds, rate);
        if (position >= end)
            break;
        // event.size of 2 makes the buffer take only status and data1, so data2 is not sent for a
        // two-byte message.
        const juce::uint8 bytes[3] = { event.status, event.data1, event.data2 };
        // Events are in time order, so none is behind this block's start.
        midi.addEvent(bytes, event.size, static_cast<int>(std::max<std::int64_t>(position - start, 0)));
    }
}

// Each call builds and prepares its own processor, so two runs share no state. The last block may
// be short: 1000 frames in 512-frame blocks gives 512, then 488. releaseResources is reached both
// when every frame is rendered and when the sink stops early; the return value tells the two
// apart.
bool run(const Job& job, const BlockSink& sink)
{
    const Options& options = job.options;
    VelmoraProcessor processor;
    processor.setRateAndBufferSizeDetails(options.rate, options.block);
    processor.prepareToPlay(options.rate, options.block);
    // -1, the Options default, leaves the instrument's own programs in place.
    if (options.program >= 0)
    {
        // As a host would set the program parameters; the instrument takes
        // them at the first block.
        Velmora& synth = processor.instrument();
        synth.restoreFactoryPrgs(options.program);
        for (int t = 0; t < Velmora::kNumTracks; ++t)
            synth.setParamValue(Velmora::kTrackPrg + t, options.program);
    }

    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), options.block);
    juce::MidiBuffer midi;
    std::size_t next = 0;
    bool completed = true;
    for (std::int64_t done = 0; done < job.totalFrames;)
    {
        const int frames = static_cast<int>(std::min<std::int64_t>(options.block, job.totalFrames - done));
        // avoidReallocating keeps the buffer's memory, so only the frame count changes, and only
        // for a short last block; the sink sees a buffer exactly frames long.
        buffer.setSize(buffer.getNumChannels(), frames, false, false, true);
        buffer.clear();
        // The adapter hands back what the instrument echoes; each block starts
        // with the file's events only.
        midi.clear();
        addBlockEvents(job.song, options.rate, done, frames, next, midi);
        processor.processBlock(buffer, midi);
        // The sink gets the same frame count as the buffer; returning false ends the loop before
        // done moves on.
        if (!sink(buffer, frames))
        {
            completed = false;
            break;
        }
        done += frames;
    }
    processor.releaseResources();
    return completed;
}
} // namespace render
