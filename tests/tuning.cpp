// Micro-tuning: an external master retunes and filters notes. The master is
// our fake library (seven equal steps to the octave, middle C at 440 Hz,
// note 61 filtered), loaded through the library override.

#include "instrument/velmora.h"
#include "platform/library.h"
#include "tests/test_env.h"
#include "tests/test_midi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* kLibraryVariable = "VELMORA_MTS_LIBRARY";
constexpr const char* kScaleName = "Fake Pelog 7";
constexpr int kFilteredNote = 61;
constexpr double kRate = 48000.0;

double fakeMasterHz(int note)
{
    return 440.0 * std::exp2((note - 60) / 7.0);
}

// The fake's own controls, from the copy of it the instrument loaded.
template <typename Function>
Function fakeControl(const char* name)
{
    platform::Library* library = platform::openLibrary(VELMORA_FAKE_MTS_LIBRARY);
    return library != nullptr ? reinterpret_cast<Function>(platform::findSymbol(library, name)) : nullptr;
}

void setMaster(bool on)
{
    static const auto set = fakeControl<void (*)(bool)>("fake_mts_set_master");
    ASSERT_NE(set, nullptr);
    set(on);
}

int registeredClients()
{
    static const auto count = fakeControl<int (*)()>("fake_mts_client_count");
    return count != nullptr ? count() : -1;
}

// Autocorrelation peak between 50 Hz and 2 kHz, over the last three quarters.
double estimatePitchHz(const std::vector<double>& x)
{
    const std::size_t start = x.size() / 4;
    int bestLag = 0;
    double best = -1.0;
    for (int lag = static_cast<int>(kRate / 2000); lag < static_cast<int>(kRate / 50); ++lag)
    {
        double sum = 0.0;
        for (std::size_t n = start; n + static_cast<std::size_t>(lag) < x.size(); ++n)
            sum += x[n] * x[n + static_cast<std::size_t>(lag)];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return kRate / bestLag;
}

class FakeMaster : public testing::Test
{
protected:
    void SetUp() override
    {
        // Read when the first instrument of the process registers.
        setVariable(kLibraryVariable, VELMORA_FAKE_MTS_LIBRARY);
        restart();
    }
    void TearDown() override { setMaster(true); }

    void restart()
    {
        synth = std::make_unique<Velmora>();
        synth->SetSampleRate(kRate);
        synth->SetBlockSize(512);
        synth->OnReset();
        setMaster(true);
    }

    void noteOn(int note) { synth->ProcessMidiMsg(midiMessage(0, 0x90, note, 100)); }
    void noteOff(int note) { synth->ProcessMidiMsg(midiMessage(0, 0x80, note, 0)); }
    void set(int index, double value)
    {
        synth->setParamValue(index, value);
        synth->ProcessBlock(nullptr, nullptr, 0);
    }

    // Renders and returns the main left output.
    std::vector<double> render(int frames)
    {
        std::vector<std::vector<double>> out(Velmora::kNumOutputs, std::vector<double>(static_cast<std::size_t>(frames)));
        double* channels[Velmora::kNumOutputs];
        for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
            channels[ch] = out[static_cast<std::size_t>(ch)].data();
        synth->ProcessBlock(nullptr, channels, frames);
        return out[0];
    }

    std::vector<int> gatedVoices() const
    {
        std::vector<int> list;
        for (int v = 0; v < Velmora::kNumVoices; ++v)
            if (synth->getVoice(v).isGateOpen())
                list.push_back(v);
        return list;
    }

    std::unique_ptr<Velmora> synth;
};
} // namespace

// Each process opens the master library once, so the cases without a usable
// one run in a child process of their own (a death test re-executes us).
// Under the emulator a program cannot start itself again (the kernel runs no
// arm64 programs there): the child is forked instead, which is as fresh,
// since ctest runs each case in a process of its own.
#ifdef VELMORA_EMULATED
constexpr const char* kDeathTestStyle = "fast";
#else
constexpr const char* kDeathTestStyle = "threadsafe";
#endif
class WithoutMaster : public testing::TestWithParam<const char*>
{
};

TEST_P(WithoutMaster, EqualTemperedNothingFilteredNoName)
{
    GTEST_FLAG_SET(death_test_style, kDeathTestStyle);
    const char* library = GetParam();
    EXPECT_EXIT(
        {
            setVariable(kLibraryVariable, library);
            Velmora synth;
            bool ok = !synth.hasMTSMaster() && synth.getFrequency(60) == 7680
                      && std::string(synth.getTuningName()).empty();
            for (int note = 0; note < 128; ++note)
                ok = ok && !synth.noteShouldBeSkipped(note);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Library, WithoutMaster,
#ifdef _WIN32
                         testing::Values("C:\\nonexistent\\LIBMTS.dll",
                                         // Loads, but has none of the master's calls.
                                         "kernel32.dll"));
#else
                         testing::Values("/nonexistent/libMTS.so",
                                         // Loads, but has none of the master's calls.
                                         "libm.so.6"));
#endif

TEST_F(FakeMaster, EachInstrumentRegistersOnceAndDeregisters)
{
    const int withOne = registeredClients();
    EXPECT_GE(withOne, 1);
    {
        Velmora second;
        EXPECT_EQ(registeredClients(), withOne + 1);
    }
    EXPECT_EQ(registeredClients(), withOne);
}

TEST_F(FakeMaster, NamesTheScale)
{
    EXPECT_TRUE(synth->hasMTSMaster());
    EXPECT_EQ(std::string(synth->getTuningName()), "Micro Tuning: " + std::string(kScaleName));
}

// The search lands on the pitch whose frequency is nearest the master's.
TEST_F(FakeMaster, PitchOfEachNoteIsTheNearestToTheMastersFrequency)
{
    EXPECT_NEAR(synth->getFrequency(60), 69 * 128, 2) << "A4's frequency";
    for (int note : { 25, 33, 47, 59, 60, 62, 66, 74, 81, 90, 95 })
    {
        const double hz = fakeMasterHz(note);
        int nearest = 0;
        for (int p = 1; p < 135 * 128; ++p)
            if (std::abs(Synth::convert2Hz(p) - hz) < std::abs(Synth::convert2Hz(nearest) - hz))
                nearest = p;
        EXPECT_NEAR(synth->getFrequency(note), nearest, 1) << "note " << note;
    }
}

// A transposition can take a note beyond the master's 128 notes.
TEST_F(FakeMaster, NotesBeyondTheTableStayEqualTempered)
{
    for (int note : { -12, -1, 128, 130 })
        EXPECT_EQ(synth->getFrequency(note), note * 128) << "note " << note;
    EXPECT_FALSE(synth->noteShouldBeSkipped(kFilteredNote + 256)) << "not wrapped onto the filtered note";
}

TEST_F(FakeMaster, RetunedNoteSoundsAtTheMastersFrequency)
{
    for (int note : { 60, 62 })
    {
        restart();
        noteOn(note);
        EXPECT_NEAR(estimatePitchHz(render(9600)), fakeMasterHz(note), fakeMasterHz(note) * 0.01) << "note " << note;
    }
}

TEST_F(FakeMaster, FilteredNoteIsNeitherPlayedNorHeld)
{
    noteOn(kFilteredNote);
    render(64);
    EXPECT_TRUE(gatedVoices().empty());
    EXPECT_EQ(synth->getPressedKeyCount(0), 0);

    noteOn(kFilteredNote + 1);
    render(64);
    EXPECT_FALSE(gatedVoices().empty()) << "its neighbour plays";
    EXPECT_EQ(synth->getPressedKeyCount(0), 1);
}

// In the stack modes a note-off returns the tracks to the lowest held key;
// a filtered key never left it.
TEST_F(FakeMaster, FilteredNotesNoteOffLeavesTheSoundingNoteAlone)
{
    set(Velmora::kLinkPrograms, 0);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        set(Velmora::trackParam(t, Velmora::kTrackChannel), t < 2 ? 0 : Velmora::kChannelOff);
        set(Velmora::trackParam(t, Velmora::kTrackMode), 0);
    }
    set(Velmora::kMode, 5);
    noteOn(60);
    render(64);
    ASSERT_EQ(gatedVoices(), (std::vector<int> { 0, 1 }));
    const int order = synth->getVoice(0).getOrder();

    noteOn(kFilteredNote);
    noteOff(kFilteredNote);
    render(64);
    EXPECT_EQ(gatedVoices(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ(synth->getVoice(0).getOrder(), order) << "not started again";
    EXPECT_EQ(synth->getPressedKeyCount(0), 1);
}

TEST_F(FakeMaster, MasterLeavingRestoresEqualTemperamentAtTheNextNote)
{
    auto soundingHz = [this](int note) {
        noteOn(note);
        render(64);
        for (int v : gatedVoices())
            if (synth->getVoice(v).getNote() == note)
                return Synth::convert2Hz(synth->getVoice(v).getTargetPitch());
        return 0.0;
    };
    EXPECT_NEAR(soundingHz(60), 440.0, 0.5);

    setMaster(false);
    EXPECT_FALSE(synth->hasMTSMaster());
    EXPECT_EQ(std::string(synth->getTuningName()), "");
    EXPECT_FALSE(synth->noteShouldBeSkipped(kFilteredNote));
    EXPECT_DOUBLE_EQ(soundingHz(62), Synth::convert2Hz(62 * 128));

    setMaster(true);
    EXPECT_NEAR(soundingHz(64), fakeMasterHz(64), 0.5);
}
