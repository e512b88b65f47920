// velmora-render: runs the plug-in offline, without a host, and writes what it
// plays to WAV files: the summed stereo output, and on request each track's
// stereo stem beside it.

#include "plugin/velmora_processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* kUsage =
    "usage: velmora-render [options] OUTPUT.wav\n"
    "  --rate HZ       sample rate, 8000 to 384000 (default 48000)\n"
    "  --block N       block size in frames, 1 to 8192 (default 512)\n"
    "  --seconds S     length in seconds, above 0 and up to 3600 (default 4)\n"
    "  --stems         also write each track's stereo output as OUTPUT-track1.wav ...\n"
    "  --help          show this text\n";

struct Options
{
    double rate = 48000.0;
    int block = 512;
    double seconds = 4.0;
    bool stems = false;
    std::string output;
};

bool parseNumber(const std::string& text, double low, double high, double& value)
{
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(parsed) || parsed < low
        || parsed > high)
        return false;
    value = parsed;
    return true;
}

// Returns an error text, or an empty string when the options are usable.
std::string parseOptions(int argc, char** argv, Options& options, bool& helpOnly)
{
    helpOnly = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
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
        else if (arg == "--rate")
        {
            if (!value(text) || !parseNumber(text, 8000.0, 384000.0, number))
                return "--rate needs a sample rate from 8000 to 384000 Hz";
            options.rate = number;
        }
        else if (arg == "--block")
        {
            if (!value(text) || !parseNumber(text, 1.0, 8192.0, number)
                || number != std::floor(number))
                return "--block needs a whole number of frames from 1 to 8192";
            options.block = static_cast<int>(number);
        }
        else if (arg == "--seconds")
        {
            if (!value(text) || !parseNumber(text, 0.0, 3600.0, number) || number <= 0.0)
                return "--seconds needs a length above 0 and up to 3600";
            options.seconds = number;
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

struct Output
{
    juce::File file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int firstChannel = 0;
    float peak = 0.0f;
};

std::unique_ptr<juce::AudioFormatWriter> openWriter(const juce::File& file, double rate)
{
    if (!file.getParentDirectory().isDirectory())
        return nullptr;
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns the stream now
    return writer;
}

juce::File stemFile(const juce::File& sum, int track)
{
    return sum.getSiblingFile(sum.getFileNameWithoutExtension() + "-track" + juce::String(track)
                              + sum.getFileExtension());
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    bool helpOnly = false;
    const std::string error = parseOptions(argc, argv, options, helpOnly);
    if (helpOnly)
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!error.empty())
    {
        std::fprintf(stderr, "velmora-render: %s\n%s", error.c_str(), kUsage);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    const juce::File sumFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.output);
    std::vector<Output> outputs;
    outputs.push_back({ sumFile, nullptr, 0, 0.0f });
    if (options.stems)
        for (int t = 1; t <= Velmora::kNumTracks; ++t)
            outputs.push_back({ stemFile(sumFile, t), nullptr, 2 * t, 0.0f });

    for (auto& out : outputs)
    {
        out.writer = openWriter(out.file, options.rate);
        if (out.writer == nullptr)
        {
            std::fprintf(stderr, "velmora-render: cannot write %s\n",
                         out.file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    VelmoraProcessor processor;
    processor.setRateAndBufferSizeDetails(options.rate, options.block);
    processor.prepareToPlay(options.rate, options.block);

    const auto totalFrames = static_cast<juce::int64>(std::llround(options.seconds * options.rate));
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), options.block);
    juce::MidiBuffer midi;

    for (juce::int64 done = 0; done < totalFrames;)
    {
        const int frames = static_cast<int>(std::min<juce::int64>(options.block, totalFrames - done));
        buffer.setSize(buffer.getNumChannels(), frames, false, false, true);
        buffer.clear();
        midi.clear();
        processor.processBlock(buffer, midi);

        for (auto& out : outputs)
        {
            const float* channels[2] = { buffer.getReadPointer(out.firstChannel),
                                         buffer.getReadPointer(out.firstChannel + 1) };
            out.peak = std::max({ out.peak, buffer.getMagnitude(out.firstChannel, 0, frames),
                                  buffer.getMagnitude(out.firstChannel + 1, 0, frames) });
            if (!out.writer->writeFromFloatArrays(channels, 2, frames))
            {
                std::fprintf(stderr, "velmora-render: writing %s failed\n",
                             out.file.getFullPathName().toRawUTF8());
                return 1;
            }
        }
        done += frames;
    }
    processor.releaseResources();

    for (auto& out : outputs)
    {
        out.writer.reset();
        const double peakDb = out.peak > 0.0f ? 20.0 * std::log10(out.peak) : -INFINITY;
        std::printf("wrote %s (%.2f s, %.0f Hz, peak %.1f dBFS)\n",
                    out.file.getFullPathName().toRawUTF8(), options.seconds, options.rate, peakDb);
    }
    return 0;
}
