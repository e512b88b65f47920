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

    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    std::thread audio([&] {
        std::vector<double> buffer(Velmora::kNumOutputs * 64);
        double* channels[Velmora::kNumOutputs];
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            channels[ch] = buffer.data() + ch * 64;
        while (!done.load())
        {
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
