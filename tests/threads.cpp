// The two threads that enter the instrument at once: the audio thread
// processing blocks with sounding voices, and the user-interface thread
// changing parameters (linked voice values, track settings, resolution,
// templates) and reading what the editor shows. Built with ThreadSanitizer:
// any data race fails the run.

#include "instrument/velmora.h"
#include "tests/temp_folder.h"
#include "tests/test_midi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kFrames = 64;

// The audio thread's side: MIDI at a moving offset, then a block.
struct AudioThreadBlocks
{
    Velmora& synth;
    std::vector<double> buffer = std::vector<double>(Velmora::kNumOutputs * kFrames);
    double* channels[Velmora::kNumOutputs];
    int block = 0;

    explicit AudioThreadBlocks(Velmora& s) : synth(s)
    {
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            channels[ch] = buffer.data() + ch * kFrames;
    }
    void send(int status, int data1, int data2)
    {
        IMidiMsg msg;
        msg.mOffset = block % kFrames;
        msg.mStatus = static_cast<std::uint8_t>(status);
        msg.mData1 = static_cast<std::uint8_t>(data1);
        msg.mData2 = static_cast<std::uint8_t>(data2);
        synth.ProcessMidiMsg(msg);
    }
    void process()
    {
        ++block;
        synth.ProcessBlock(nullptr, channels, kFrames);
    }
};
} // namespace

TEST(Threads, ParameterChangesFromTheEditorWhileTheAudioThreadPlays)
{
    Velmora synth;
    synth.SetSampleRate(48000.0);
    synth.SetBlockSize(64);
    synth.OnReset();
    for (int v = 0; v < 12; ++v)
    {
        VoiceData note;
        note.track = static_cast<std::uint8_t>(synth.getVoice(v).getTrack());
        note.note = 48 + v;
        note.velocity = 100;
        synth.getVoice(v).setNoteOn(note, v, 0);
    }

    synth.assignMidiLearn(74, Velmora::voiceParam(0, Voice::kCutoff));
    synth.setReceiveParameterCCs(true);
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    std::thread audio([&] {
        AudioThreadBlocks audioThread(synth);
        const int& block = audioThread.block;
        auto send = [&](int status, int data1, int data2) { audioThread.send(status, data1, data2); };
        while (!done.load())
        {
            // Notes, a learned controller and one by number (both set
            // parameters on this thread), pitch bend.
            send(0x90, 48 + block % 24, 100);
            send(0x80, 48 + (block + 12) % 24, 0);
            send(0xB0, 74, block % 128);
            send(0xB0, 9, (block * 7) % 128);
            send(0xE0, 0, block % 128);
            audioThread.process();
            for (double s : audioThread.buffer)
                if (!std::isfinite(s))
                    finite.store(false);
        }
    });

    std::string text;
    for (int round = 0; round < 200; ++round)
    {
        const double phase = (round % 17) / 16.0;
        synth.setParamValue(Velmora::voiceParam(round % 6, Voice::kCutoff), 255 * phase);
        synth.setParamValue(Velmora::voiceParam(0, Voice::kLfoFrequency), 255 * phase);
        synth.setParamValue(Velmora::voiceParam(1, Voice::kResonance), 200 * phase);
        synth.setParamValue(Velmora::trackParam(round % 6, Velmora::kTrackVolume), 2 * phase);
        synth.setParamValue(Velmora::trackParam(round % 6, Velmora::kTrackPanorama), phase);
        synth.setParamValue(Velmora::trackParam(2, Velmora::kTrackChannel), round % 18);
        synth.setParamValue(Velmora::kMasterVolume, phase);
        synth.setParamValue(Velmora::kParamResolution, round % 2);
        synth.setParamValue(Velmora::kSyncToHost, round % 3 == 0);
        if (round % 50 == 0)
            synth.setConfigTemplate(round / 50);
        if (round % 40 == 0)
            synth.doMidiLearn(true);
        synth.setParamValue(Velmora::voiceParam(2, Voice::kFine), round % 256);
        synth.GetParam(Velmora::voiceParam(0, Voice::kCutoff))->GetDisplay(text);
        synth.GetParam(Velmora::kSpeed)->GetDisplay(text);
        (void) synth.getConfigTemplate();
        (void) synth.isNoArpTrackSet();
        synth.OnIdle();
    }
    done.store(true);
    audio.join();
    EXPECT_TRUE(finite.load());
}

namespace
{
// Counts what the instrument tells its host, from whichever thread.
struct CountingHost : IHostDelegate
{
    std::atomic<int> params { 0 };
    std::atomic<int> presets { 0 };
    void InformHostOfParamChange(int, double) override { params.fetch_add(1); }
    void InformHostOfPresetChange() override { presets.fetch_add(1); }
};
} // namespace

// MIDI program changes restore presets on the audio thread while the
// user-interface thread restores songs, switches, pastes and initialises
// presets, loads banks and saves the state. Built with ThreadSanitizer and
// with AddressSanitizer: any race or use of freed memory fails the run.
TEST(Threads, ProgramChangesWhilePresetsAreRestoredAndReplaced)
{
    Velmora synth;
    CountingHost host;
    synth.SetHostDelegate(&host);
    synth.SetSampleRate(48000.0);
    synth.SetBlockSize(64);
    synth.OnReset();
    synth.setIgnoreProgramChange(false);

    // A song and a bank to restore, with long names and a sequence, so that
    // restores copy text and events.
    for (int i = 0; i < 64; ++i)
    {
        IMidiMsg note;
        note.mOffset = 48 * i;
        note.mStatus = 0x90;
        note.mData1 = static_cast<std::uint8_t>(40 + i % 30);
        note.mData2 = 90;
        synth.getSequenceA().insert(note);
    }
    synth.setPrgName(0, std::string(40, 'S'));
    synth.ModifyCurrentPreset(std::string(40, 'P').c_str());
    IByteChunk song;
    ASSERT_TRUE(synth.SerializeState(song));
    const std::string bankPath = std::string(std::getenv("HOME")) + "/stress.fxb";
    ASSERT_TRUE(synth.SaveBankAsFXB(bankPath));
    std::vector<std::uint8_t> bank;
    ASSERT_TRUE(ReadWholeFile(bankPath, bank));

    std::atomic<bool> done { false };
    std::atomic<int> programChanges { 0 };
    std::thread audio([&] {
        AudioThreadBlocks audioThread(synth);
        const int& block = audioThread.block;
        auto send = [&](int status, int data1, int data2) { audioThread.send(status, data1, data2); };
        while (!done.load())
        {
            send(0xC0, (block * 7) % Velmora::kNumPresets, 0);
            send(0x90, 48 + block % 24, 100);
            send(0x80, 48 + (block + 12) % 24, 0);
            programChanges.fetch_add(1);
            audioThread.process();
        }
    });

    // Every path that restores or replaces a preset, round after round, for
    // a fixed time (sanitised builds run several times slower).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        switch (rounds++ % 8)
        {
        case 0: synth.restoreHostState(song); break;
        case 1: synth.changePreset(rounds % Velmora::kNumPresets); break;
        case 2: synth.copyPreset(); break;
        case 3: synth.pastePreset(); break;
        case 4: synth.initPreset(); break;
        case 5: synth.loadFXBfromBlob(bank.data(), bank.size()); break;
        case 6:
        {
            IByteChunk state;
            synth.SerializeState(state);
            synth.SetPresetName(rounds % Velmora::kNumPresets, std::string(30, 'R'));
            (void) synth.GetPresetName(rounds % Velmora::kNumPresets);
            break;
        }
        default: synth.ModifyCurrentPreset(std::string(20, 'M').c_str()); break;
        }
    }
    done.store(true);
    audio.join();
    synth.SetHostDelegate(nullptr);

    EXPECT_GT(rounds, 16) << "every operation ran at least twice";
    EXPECT_GT(programChanges.load(), 100);
    EXPECT_GT(host.params.load(), 0) << "restores told the host what they changed";
    EXPECT_FALSE(synth.isRestoring());
    // Selecting a program by parameter still loads it.
    const int wanted = synth.getPrgNumber(1) == 42 ? 43 : 42;
    synth.setParamValue(Velmora::kTrackPrg + 1, wanted);
    EXPECT_EQ(synth.getPrgNumber(1), wanted);
    for (int k = 0; k < Velmora::kNumVoiceParams; ++k)
        EXPECT_EQ(static_cast<int>(synth.GetParam(Velmora::voiceParam(1, k))->Value()),
                  synth.getPrg(wanted).params[static_cast<std::size_t>(k)])
            << "value " << k;
}

// Sequence A plays on the audio thread while the user-interface thread
// swaps new sequences in, clears it, saves the state and restores a song.
TEST(Threads, ASequencePlaysWhileAnotherThreadImportsReplacesAndClearsIt)
{
    Velmora synth;
    synth.SetSampleRate(48000.0);
    synth.SetBlockSize(kFrames);
    synth.OnReset();
    auto notes = [](int count, int key) {
        Sequence fresh;
        for (int n = 0; n < count; ++n)
        {
            IMidiMsg on = midiMessage(24 * n, 0x90, key + n % 12, 100);
            IMidiMsg off = midiMessage(24 * n + 20, 0x80, key + n % 12, 0);
            fresh.insert(on);
            fresh.insert(off);
        }
        fresh.setLength(24 * count);
        return fresh;
    };
    Sequence first = notes(16, 48);
    synth.replaceSequence(synth.getSequenceA(), first);
    ASSERT_TRUE(synth.setVelmoraMode(Velmora::kModeSequenceA));
    IByteChunk song;
    ASSERT_TRUE(synth.SerializeState(song));
    TempFolder folder;
    const std::string file = (folder.root() / "loop.mid").string();
    ASSERT_TRUE(synth.exportMidiFile(file, false, false));

    std::atomic<bool> done { false };
    std::thread audio([&] {
        AudioThreadBlocks audioThread(synth);
        // The host's transport runs, and loops back now and then.
        ITimeInfo time;
        time.mTransportIsRunning = true;
        double position = 0.0;
        while (!done.load())
        {
            time.mSamplePos = position;
            time.mPPQPos = position / 24000.0;
            synth.SetTimeInfo(time);
            audioThread.send(0x90, 60 + audioThread.block % 12, 90);
            audioThread.send(0x80, 60 + (audioThread.block + 6) % 12, 0);
            audioThread.process();
            position = audioThread.block % 100 == 0 ? 0.0 : position + kFrames;
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        switch (rounds++ % 5)
        {
        case 4: synth.importMidiFile(file, false); break;
        case 0:
        {
            Sequence fresh = notes(8 + rounds % 40, 36);
            synth.replaceSequence(synth.getSequenceA(), fresh);
            synth.setVelmoraMode(Velmora::kModeSequenceA);
            break;
        }
        case 1: synth.seqClear(false); break;
        case 2:
        {
            IByteChunk state;
            synth.SerializeState(state);
            break;
        }
        default: synth.restoreHostState(song); break;
        }
        synth.OnIdle();
    }
    done.store(true);
    audio.join();
    EXPECT_GT(rounds, 8);
    EXPECT_FALSE(synth.isRestoring());
}
