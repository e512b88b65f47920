// velmora-render with a MIDI file: events reach the blocks at their exact
// samples, the length follows the file, notes sound from their sample on, and
// a file that cannot be played stops the program before any WAV is written.

#include "resources/factory_programs.h"
#include "synth/voice_lanes.h"
#include "tests/temp_folder.h"
#include "tests/test_signal.h"
#include "tools/render.h"
#include "tools/smf.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace
{
namespace fs = std::filesystem;

// The renderer's default rate, as the cases rely on: with no --rate, the plain "out.wav" case
// expects 4 * 48000 frames.
constexpr double kRate = 48000.0;
// Silence before a note is exactly zero; a starting note passes this within
// a sample.
constexpr double kOnsetThreshold = 1.0e-6;

#ifndef _WIN32
// The built program as a shell runs it: through the emulator when it is
// built for another processor.
std::string renderProgram()
{
    // The program's path is single-quoted so that the shell keeps it as one word, spaces included.
    return std::string(VELMORA_RUNNER) + " '" + VELMORA_RENDER + "'";
}
#endif

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The temporary stream is closed when the statement ends, so the file is complete before any
    // render opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Parses arguments as main would get them, with the program name prepended as argv[0]; the
// pointers in argv point into args, which outlives the parse.
render::Options parsed(std::vector<std::string> args)
{
    args.insert(args.begin(), "velmora-render");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    render::Options options;
    bool helpOnly = false;
    const std::string error =
        render::parseOptions(static_cast<int>(argv.size()), argv.data(), options, helpOnly);
    // A non-empty error fails the test, but the options are still returned so the caller can carry
    // on.
    EXPECT_EQ(error, "");
    return options;
}

// The first sample of either channel of a stereo pair above the threshold,
// or -1.
std::int64_t onset(const std::vector<double>& left, const std::vector<double>& right)
{
    const int a = firstAbove(left, kOnsetThreshold);
    const int b = firstAbove(right, kOnsetThreshold);
    // Gives the earlier of two non-negative results: a=200, b=150 gives 150; a=-1, b=300 gives
    // 300; a=200, b=-1 gives 200; both -1 gives -1.
    return (a < 0 || (b >= 0 && b < a)) ? b : a;
}

// Root mean square over the samples [from, to); from must be below to, and to must not pass the
// end of samples.
double rms(const std::vector<double>& samples, std::int64_t from, std::int64_t to)
{
    double sum = 0.0;
    for (std::int64_t i = from; i < to; ++i)
        sum += samples[static_cast<std::size_t>(i)] * samples[static_cast<std::size_t>(i)];
    return std::sqrt(sum / double(to - from));
}

// An event as it left the blocks: its position in the whole render (block start plus in-block
// position) and its raw bytes, so timing and order are compared in one vector.
struct Heard
{
    juce::int64 sample; // in the whole render
    std::vector<std::uint8_t> bytes;
    bool operator==(const Heard& o) const { return sample == o.sample && bytes == o.bytes; }
};

// Lets gtest print a Heard in failure messages: bytes in hex, the stream then set back to decimal.
std::ostream& operator<<(std::ostream& os, const Heard& h)
{
    os << "{" << h.sample << ":";
    for (auto b : h.bytes)
        os << " " << std::hex << int(b) << std::dec;
    return os << "}";
}
} // namespace

TEST(RenderMidi, PutsEventsIntoBlocksAtTheirSampleInFileOrder)
{
    smf::Song song;
    // Builds an event at a sample position by converting it to seconds at kRate; every event gets
    // data2 = 100.
    const auto at = [](double sample, std::uint8_t status, std::uint8_t data1) {
        smf::Event e;
        e.seconds = sample / kRate;
        e.status = status;
        e.data1 = data1;
        e.data2 = 100;
        return e;
    };
    song.events = {
        at(0, 0x90, 1),    at(511, 0x90, 2),  at(512, 0x90, 3), // both sides of a block edge
        at(1000, 0x90, 4), at(1000, 0x80, 1), at(1000, 0xB0, 7), // one sample, file order
        at(1300.4, 0xE0, 5),                                   // rounds down
        at(4999.6, 0x90, 6),                                   // rounds up, into the last block
    };
    // A two-byte program change at the same time as the pitch bend, placed at index 7, after the
    // bend and before the last note, so their expected order shows that file order is kept.
    smf::Event program = at(1300.4, 0xC0, 9);
    program.size = 2;
    song.events.insert(song.events.begin() + 7, program);

    constexpr int kBlock = 512;
    // With 512-frame blocks, blocks start at 0, 512, ..., 4608, and the last one has 5003 - 4608 =
    // 395 frames. Sample 4999.6 rounds to 5000, which is position 392 of that block.
    constexpr std::int64_t kTotal = 5003; // the last block is short
    std::vector<Heard> heard;
    // The index of the first event not yet placed; addBlockEvents advances it, and the same
    // variable is carried from block to block.
    std::size_t next = 0;
    for (std::int64_t start = 0; start < kTotal; start += kBlock)
    {
        // Each block is 512 frames except the short last one.
        const int frames = static_cast<int>(std::min<std::int64_t>(kBlock, kTotal - start));
        juce::MidiBuffer midi;
        render::addBlockEvents(song, kRate, start, frames, next, midi);
        for (const auto m : midi)
        {
            // Every in-block position must lie in [0, frames).
            ASSERT_GE(m.samplePosition, 0);
            ASSERT_LT(m.samplePosition, frames);
            heard.push_back({ start + m.samplePosition, std::vector<std::uint8_t>(m.data, m.data + m.numBytes) });
        }
    }
    EXPECT_EQ(heard, (std::vector<Heard> {
                         { 0, { 0x90, 1, 100 } },
                         { 511, { 0x90, 2, 100 } },
                         { 512, { 0x90, 3, 100 } },
                         { 1000, { 0x90, 4, 100 } },
                         { 1000, { 0x80, 1, 100 } },
                         { 1000, { 0xB0, 7, 100 } },
                         { 1300, { 0xE0, 5, 100 } },
                         { 1300, { 0xC0, 9 } },
                         { 5000, { 0x90, 6, 100 } },
                     }));
    // Every event of the song was handed out by the end.
    EXPECT_EQ(next, song.events.size());
}

TEST(RenderMidi, LengthIsTheFilesPlusTheReleaseTailUnlessSecondsAreGiven)
{
    TempFolder folder;
    // One quarter note at 120 BPM: 0.5 s.
    smf::TrackWriter track;
    // At 480 ticks per quarter, 480 ticks is one quarter: 0.5 s at 120 BPM. With the 2 s release
    // tail this gives 2.5 s, which is 120000 frames at 48 kHz and 110250 at 44.1 kHz.
    track.noteOn(0, 0, 60, 100);
    track.noteOff(480, 0, 60);
    writeBytes(folder.file("short.mid"), smf::write({ track }, 480));

    // A file whose end lies beyond what the renderer plays.
    smf::TrackWriter endless;
    // 0x0FFFFFFF is the largest delta a four-byte variable-length quantity holds. At one tick per
    // quarter and 0.5 s per quarter, the note lies about 134 million seconds in, far past 3600 s.
    endless.noteOn(0x0FFFFFFF, 0, 60, 100);
    writeBytes(folder.file("long.mid"), smf::write({ endless }, 1));

    struct Case
    {
        std::vector<std::string> args;
        std::int64_t frames; // -1: refused
    };
    const std::string shortFile = folder.file("short.mid").string();
    const std::string longFile = folder.file("long.mid").string();
    const Case cases[] = {
        { { "out.wav" }, 4 * 48000 },
        { { "--midi", shortFile, "out.wav" }, std::llround(2.5 * 48000) },
        { { "--rate", "44100", "--midi", shortFile, "out.wav" }, std::llround(2.5 * 44100) },
        { { "--midi", shortFile, "--seconds", "0.25", "out.wav" }, 12000 },
        { { "--midi", longFile, "out.wav" }, -1 },
        { { "--midi", longFile, "--seconds", "1", "out.wav" }, 48000 },
    };
    for (const Case& c : cases)
    {
        render::Job job;
        std::string error;
        // Only the --midi cases without --seconds take their length from the file; the plain case
        // gives 4 s.
        const bool ok = render::prepare(parsed(c.args), job, error);
        EXPECT_EQ(ok, c.frames >= 0) << c.args[c.args.size() - 2] << ": " << error;
        if (ok)
            EXPECT_EQ(job.totalFrames, c.frames) << c.args[c.args.size() - 2];
        else
            EXPECT_NE(error.find("longer than the 3600 s"), std::string::npos) << error;
    }
}

TEST(RenderMidi, NotesSoundFromTheirSampleAndASecondTrackPlaysAlongside)
{
    TempFolder folder;
    // 480 ticks per quarter at 120 BPM: one tick is 50 samples at 48 kHz.
    // The notes start inside blocks and inside control ticks, and end
    // together at 1 s.
    constexpr std::uint32_t kFirstTick = 247;  // sample 12350
    // At 120 BPM with 480 ticks per quarter, a tick is 0.5 s / 480 = 1/960 s, which is 50 samples
    // at 48 kHz. 247 ticks is 12350 samples, which is 62 samples into block 24 of 512.
    constexpr std::uint32_t kSecondTick = 491; // sample 24550
    constexpr std::uint32_t kEndTick = 960;    // sample 48000
    smf::TrackWriter first;
    first.noteOn(kFirstTick, 0, 57, 100);
    first.noteOff(kEndTick, 0, 57);
    smf::TrackWriter second;
    second.noteOn(kSecondTick, 1, 64, 100);
    second.noteOff(kEndTick, 1, 64);
    const fs::path midiPath = folder.file("two-notes.mid");
    writeBytes(midiPath, smf::write({ first, second }, 480));

    render::Job job;
    std::string error;
    ASSERT_TRUE(render::prepare(parsed({ "--midi", midiPath.string(), "--block", "512", "out.wav" }), job, error))
        << error;
    const std::int64_t firstSample = 12350, secondSample = 24550, endSample = 48000;
    // 48000 samples of song plus 96000 of tail gives 144000 frames.
    EXPECT_EQ(job.totalFrames, std::llround(3.0 * kRate)) << "1 s of song and the 2 s tail";

    std::vector<std::vector<double>> out;
    // The callback gets each block and the number of valid frames in it, and appends every
    // channel; returning true lets the render go on.
    ASSERT_TRUE(render::run(job, [&](const juce::AudioBuffer<float>& block, int frames) {
        out.resize(static_cast<std::size_t>(block.getNumChannels()));
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            out[static_cast<std::size_t>(ch)].insert(out[static_cast<std::size_t>(ch)].end(),
                                                     block.getReadPointer(ch), block.getReadPointer(ch) + frames);
        return true;
    }));
    // Channels 0 and 1 hold the stereo sum, and six stereo pairs follow, one per track, at
    // channels 2 + 2t and 3 + 2t.
    ASSERT_EQ(out.size(), 14u);
    ASSERT_EQ(static_cast<std::int64_t>(out[0].size()), job.totalFrames);

    EXPECT_NEAR(onset(out[0], out[1]), firstSample, 1) << "the sum starts with the first note";

    // Each note has a track of its own.
    std::vector<std::pair<std::int64_t, int>> sounding; // onset, track
    for (int t = 0; t < 6; ++t)
    {
        const auto& left = out[static_cast<std::size_t>(2 + 2 * t)];
        const auto& right = out[static_cast<std::size_t>(3 + 2 * t)];
        // A track that never passes the threshold is left out of the list.
        if (const std::int64_t at = onset(left, right); at >= 0)
            sounding.emplace_back(at, t);
    }
    // Sorting by onset pairs the earlier note with firstSample, whichever track index it landed
    // on.
    std::sort(sounding.begin(), sounding.end());
    ASSERT_EQ(sounding.size(), 2u) << "tracks heard";
    EXPECT_NEAR(sounding[0].first, firstSample, 1);
    EXPECT_NEAR(sounding[1].first, secondSample, 1);

    // Both sound at once while the two notes are held.
    for (const auto& [at, t] : sounding)
    {
        const auto& left = out[static_cast<std::size_t>(2 + 2 * t)];
        // The window runs from 25510 to 47040: both notes are held, and the onset and release are
        // kept out. Only the left channel is measured.
        EXPECT_GT(rms(left, secondSample + 960, endSample - 960), 1.0e-3) << "track " << t + 1;
    }
}

TEST(RenderMidi, OptionsOutsideTheirRangesAreRefusedWithTheirRule)
{
    const struct
    {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        { { "--program", "100", "out.wav" }, "--program needs a factory program number from 0 to 99" },
        { { "--program", "-1", "out.wav" }, "--program needs a factory program number from 0 to 99" },
        { { "--program", "2.5", "out.wav" }, "--program needs a factory program number from 0 to 99" },
        { { "--program" }, "--program needs a factory program number from 0 to 99" },
        { { "--block", "0", "out.wav" }, "--block needs a whole number of frames from 1 to 8192" },
        { { "--rate", "7999", "out.wav" }, "--rate needs a sample rate from 8000 to 384000 Hz" },
        { { "--seconds", "0", "out.wav" }, "--seconds needs a length above 0 and up to 3600" },
        { { "--loud", "out.wav" }, "unknown option --loud" },
        { { "a.wav", "b.wav" }, "more than one output file given (a.wav, b.wav)" },
        { {}, "no output file given" },
    };
    for (const auto& c : cases)
    {
        // argv is built as parsed builds it, but the error text is compared here instead of being
        // expected empty.
        std::vector<const char*> argv { "velmora-render" };
        for (const auto& a : c.args)
            argv.push_back(a.c_str());
        render::Options options;
        bool helpOnly = false;
        EXPECT_EQ(render::parseOptions(static_cast<int>(argv.size()), argv.data(), options, helpOnly), c.error);
    }
    // A value inside the range is accepted and stored as given.
    EXPECT_EQ(parsed({ "--program", "42", "out.wav" }).program, 42);
}

TEST(RenderMidi, EveryFactoryProgramSoundsAtItsAuditionNoteWithoutClipping)
{
    constexpr double kHeld = 0.8; // seconds the note is held
    std::set<long long> levels;   // the programs' levels, to 0.01 dB
    for (int n = 0; n < kNumFactoryPrograms; ++n)
    {
        const FactoryEntry& entry = factoryBank.entries[static_cast<std::size_t>(n)];
        const std::string label = std::to_string(n) + " " + std::string(entry.name);
        render::Job job;
        std::string error;
        ASSERT_TRUE(render::prepare(parsed({ "--program", std::to_string(n), "--seconds", "1", "out.wav" }), job, error))
            << error;
        smf::Event on, off;
        on.status = 0x90;
        on.data1 = static_cast<std::uint8_t>(entry.auditionNote);
        on.data2 = 100;
        // off starts as a copy of on, so it shares the key; only its status, velocity and time
        // change.
        off = on;
        off.status = 0x80;
        off.data2 = 0;
        off.seconds = kHeld;
        job.song.events = { on, off };

        std::vector<double> left, right;
        ASSERT_TRUE(render::run(job, [&](const juce::AudioBuffer<float>& block, int frames) {
            left.insert(left.end(), block.getReadPointer(0), block.getReadPointer(0) + frames);
            right.insert(right.end(), block.getReadPointer(1), block.getReadPointer(1) + frames);
            return true;
        }));
        // 0.8 s is 38400 samples; only the held part is measured, so the release does not lower
        // the level.
        const auto held = static_cast<std::size_t>(kHeld * kRate);
        double energy = 0.0, peak = 0.0;
        bool finite = true;
        for (std::size_t i = 0; i < held; ++i)
            for (double x : { left[i], right[i] })
            {
                finite = finite && std::isfinite(x);
                energy += x * x;
                peak = std::max(peak, std::abs(x));
            }
        // Energy over both channels divided by 2 * held samples is the mean square, and 10 * log10
        // turns it into dB. The 1e-30 keeps the log finite on silence.
        const double rmsDb = 10.0 * std::log10(energy / (2.0 * static_cast<double>(held)) + 1e-30);
        EXPECT_TRUE(finite) << label;
        EXPECT_GT(rmsDb, -50.0) << label << " is silent at note " << entry.auditionNote;
        EXPECT_LT(peak, 1.0) << label << " clips at note " << entry.auditionNote;
        // Levels rounded to 0.01 dB; many distinct levels show that different programs were
        // actually loaded.
        levels.insert(std::llround(rmsDb * 100.0));
    }
    EXPECT_GT(levels.size(), 90u) << "the programs were not all selected";
}

// The built program through a POSIX shell. On Windows its output is compared
// with Linux's, byte for byte, by the cross-platform checks instead.
#ifndef _WIN32
struct BadRun
{
    const char* name;
    // The case name also names its .mid, .wav and .txt files in the folder.
    std::vector<std::uint8_t> bytes; // empty: no file at all
};

TEST(RenderMidi, AFileThatCannotBePlayedGivesOneLineExitCode2AndNoWav)
{
    TempFolder folder;
    smf::TrackWriter track;
    track.noteOn(0, 0, 60, 100);
    track.noteOff(480, 0, 60);
    std::vector<std::uint8_t> good = smf::write({ track }, 480);
    // Drops the last three bytes, so the file ends before the length its track chunk declares.
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 3);
    std::vector<std::uint8_t> type2 = good;
    // Byte 9 is the low byte of the header's format field, after "MThd" and the four-byte length,
    // so this makes a format 2 file.
    type2[9] = 2;
    smf::TrackWriter endless;
    endless.noteOn(0x0FFFFFFF, 0, 60, 100);

    const BadRun runs[] = {
        { "missing", {} },
        { "truncated", truncated },
        { "type2", type2 },
        { "tooLong", smf::write({ endless }, 1) },
        { "notMidi", { 'h', 'e', 'l', 'l', 'o' } },
    };
    for (const BadRun& run : runs)
    {
        const fs::path midi = folder.file(std::string(run.name) + ".mid");
        // The missing case writes no file, so the program is given a path that does not exist.
        if (!run.bytes.empty())
            writeBytes(midi, run.bytes);
        const fs::path wav = folder.file(std::string(run.name) + ".wav");
        const fs::path errors = folder.file(std::string(run.name) + ".txt");
        const std::string command = renderProgram() + " --midi '" + midi.string() + "' '"
                                    + wav.string() + "' >/dev/null 2>'" + errors.string() + "'";
        // On POSIX, system returns a wait status: WIFEXITED rejects a death by signal before the
        // exit code is read.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << run.name;
        EXPECT_EQ(WEXITSTATUS(status), 2) << run.name;
        EXPECT_FALSE(fs::exists(wav)) << run.name;

        std::ifstream in(errors);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A match found only at position 0 means the message starts with the program name and the
        // MIDI path.
        EXPECT_EQ(text.rfind("velmora-render: " + midi.string() + ": ", 0), 0u) << text;
        // Exactly one newline: the error is a single line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

// The demo song as a user renders it, once per path of the voices the
// processor has (forced through VELMORA_SIMD): the same file, byte for byte,
// in floating-point samples, which keep every bit the plug-in gives.
TEST(RenderMidi, TheDemoSongIsTheSameFileOnEveryPathOfTheVoices)
{
    TempFolder folder;
    // The path is chosen through the VELMORA_SIMD variable in the command's environment. Each path
    // writes its own WAV, read back whole as bytes.
    auto render = [&](const char* path) {
        const fs::path wav = folder.file(std::string(path) + ".wav");
        const std::string command = std::string("VELMORA_SIMD=") + path + " " + renderProgram() + " --float --midi '"
                                    + VELMORA_DEMO_MIDI + "' --seconds 12 '" + wav.string() + "' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << path;
        std::ifstream in(wav, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<char> scalar = render("scalar");
    // 12 s of stereo 4-byte samples is 4,608,000 bytes, so a smaller file cannot hold the whole
    // render.
    ASSERT_GT(scalar.size(), 12u * 48000u * 2u * 4u);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(new juce::MemoryInputStream(scalar.data(), scalar.size(), false), true));
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(reader->usesFloatingPointData);
        EXPECT_EQ(reader->bitsPerSample, 32u);
    }
    // The loop starts at path 1; the reference was already rendered under the name scalar.
    for (int k = 1; k < VoiceLanes::kNumPaths; ++k)
    {
        const auto path = static_cast<VoiceLanes::Path>(k);
        // A path this processor cannot run is reported and skipped, so the test still passes on
        // such machines.
        if (!VoiceLanes::isAvailable(path))
        {
            std::printf("path %s left out: this processor lacks it\n", VoiceLanes::name(path));
            continue;
        }
        // Whole files are compared, header included, so any difference in any sample fails the
        // test.
        EXPECT_TRUE(render(VoiceLanes::name(path)) == scalar) << VoiceLanes::name(path);
    }
}
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // As velmora-render runs the plug-in.
    juce::ScopedJuceInitialiser_GUI juce;
    // The JUCE initialiser above stays alive for the whole run, so every test runs with JUCE set
    // up, as velmora-render runs the plug-in.
    return RUN_ALL_TESTS();
}
