// velmora-render: runs the plug-in offline, without a host, and writes what it
// plays to WAV files: the summed stereo output, and on request each track's
// stereo stem beside it. With --midi it plays a MIDI file.

#include "plugin/velmora_processor.h"
#include "synth/voice_lanes.h"
#include "tools/render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One WAV destination. firstChannel is the left channel of the stereo pair copied from the
// rendered buffer (0 for the sum, 2×t for track t). peak is the largest absolute sample written
// over the whole run.
struct Output
{
    juce::File file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int firstChannel = 0;
    float peak = 0.0f;
};

// Returns null when the parent directory does not exist, the stream cannot be opened, or the WAV
// writer cannot be created for the rate and bit depth. Any old file is deleted first so no earlier
// bytes remain.
std::unique_ptr<juce::AudioFormatWriter> openWriter(const juce::File& file, double rate, int bits)
{
    if (!file.getParentDirectory().isDirectory())
        return nullptr;
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, 2, bits, {}, 0));
    // If creation failed, stream still owns the output stream and frees it when it goes out of
    // scope.
    if (writer != nullptr)
        stream.release(); // the writer owns the stream now
    return writer;
}

// "out/mix.wav" with track 3 gives "out/mix-track3.wav" in the same directory.
juce::File stemFile(const juce::File& sum, int track)
{
    return sum.getSiblingFile(sum.getFileNameWithoutExtension() + "-track" + juce::String(track)
                              + sum.getFileExtension());
}
} // namespace

// Exit codes: 0 after help or a complete render, 2 for bad options or an unplayable MIDI file, 1
// when a WAV cannot be opened or written.
int main(int argc, char** argv)
{
    render::Options options;
    bool helpOnly = false;
    std::string error = render::parseOptions(argc, argv, options, helpOnly);
    if (helpOnly)
    {
        std::fputs(render::usage().c_str(), stdout);
        std::printf("voices' code path on this processor: %s (fastest available: %s)\n",
                    VoiceLanes::name(VoiceLanes::active()), VoiceLanes::name(VoiceLanes::best()));
        return 0;
    }
    if (!error.empty())
    {
        std::fprintf(stderr, "velmora-render: %s\n%s", error.c_str(), render::usage().c_str());
        return 2;
    }

    // A non-empty refusal means the voice code path asked for is not used; the message names the
    // path actually in use.
    if (*VoiceLanes::refusal() != '\0')
        std::fprintf(stderr, "velmora-render: %s; using %s\n", VoiceLanes::refusal(),
                     VoiceLanes::name(VoiceLanes::active()));

    // A file that cannot be played stops here, before any WAV is touched.
    render::Job job;
    if (!render::prepare(options, job, error))
    {
        std::fprintf(stderr, "velmora-render: %s\n", error.c_str());
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    const juce::File sumFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.output);
    std::vector<Output> outputs;
    outputs.push_back({ sumFile, nullptr, 0, 0.0f });
    if (options.stems)
        for (int t = 1; t <= Velmora::kNumTracks; ++t)
            outputs.push_back({ stemFile(sumFile, t), nullptr, 2 * t, 0.0f });

    // Every file is opened before rendering starts, so a path that cannot be written fails before
    // any time is spent playing.
    for (auto& out : outputs)
    {
        // JUCE writes 32-bit samples as floating point.
        out.writer = openWriter(out.file, options.rate, options.floatSamples ? 32 : 24);
        if (out.writer == nullptr)
        {
            std::fprintf(stderr, "velmora-render: cannot write %s\n",
                         out.file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    const bool written = render::run(job, [&](const juce::AudioBuffer<float>& buffer, int frames) {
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
                // Returning false makes run stop and return false, which ends the program with
                // code 1.
                return false;
            }
        }
        return true;
    });
    if (!written)
        return 1;

    const double seconds = static_cast<double>(job.totalFrames) / options.rate;
    for (auto& out : outputs)
    {
        // Destroying the writer finishes its file before the summary line is printed.
        out.writer.reset();
        // 20·log10 of the peak: 0.5 gives about −6.0 dBFS, and silence is reported as −inf.
        const double peakDb = out.peak > 0.0f ? 20.0 * std::log10(out.peak) : -INFINITY;
        std::printf("wrote %s (%.2f s, %.0f Hz, peak %.1f dBFS)\n",
                    out.file.getFullPathName().toRawUTF8(), seconds, options.rate, peakDb);
    }
    return 0;
}
