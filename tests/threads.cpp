// The two threads that enter the instrument at once: the audio thread
// processing blocks with sounding voices, and the user-interface thread
// changing parameters (linked voice values, track settings, resolution,
// templates) and reading what the editor shows. Built with ThreadSanitizer:
// any data race fails the run.

#include "instrument/velmora.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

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
        std::vector<double> buffer(Velmora::kNumOutputs * 64);
        double* channels[Velmora::kNumOutputs];
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            channels[ch] = buffer.data() + ch * 64;
        int block = 0;
        auto send = [&](int status, int data1, int data2) {
            IMidiMsg msg;
            msg.mOffset = block % 64;
            msg.mStatus = static_cast<std::uint8_t>(status);
            msg.mData1 = static_cast<std::uint8_t>(data1);
            msg.mData2 = static_cast<std::uint8_t>(data2);
            synth.ProcessMidiMsg(msg);
        };
        while (!done.load())
        {
            // Notes, a learned controller and one by number (both set
            // parameters on this thread), pitch bend.
            send(0x90, 48 + block % 24, 100);
            send(0x80, 48 + (block + 12) % 24, 0);
            send(0xB0, 74, block % 128);
            send(0xB0, 9, (block * 7) % 128);
            send(0xE0, 0, block % 128);
            ++block;
            synth.ProcessBlock(nullptr, channels, 64);
            for (double s : buffer)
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
