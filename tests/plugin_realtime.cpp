// The adapter and instrument in-process, as the audio thread runs them.
// Every heap allocation of this process goes through the malloc family below,
// so an allocation on the audio thread cannot hide in a library. (On Windows
// the C library is a DLL that cannot be replaced: the linker wraps every call
// to it from the program's code instead, libstdc++ and JUCE included.)

#include "plugin/velmora_processor.h"
#include "tests/test_midi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#ifndef _WIN32
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
#else
extern "C" void* __real_malloc(size_t);
extern "C" void* __real_calloc(size_t, size_t);
extern "C" void* __real_realloc(void*, size_t);
// MinGW's thread-local variables live in memory its run-time allocates at a
// thread's first use of each (once per thread and variable, never again):
// not the instrument's allocation, and not one a block repeats. These two
// functions of that run-time lie next to each other.
extern "C" void* __emutls_get_address(void*);
extern "C" void __emutls_register_common(void*, size_t, size_t, void*);
#endif

#ifdef _WIN32
// MinGW's thread-local variables are allocated on a thread's first use, by
// malloc: the counter names its thread by the system's number instead.
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId();
#endif

namespace
{
std::atomic<int> allocations { 0 };
#ifdef _WIN32
std::atomic<unsigned long> countingThread { 0 }; // 0 is no thread's number
bool countingHere()
{
    return countingThread.load(std::memory_order_relaxed) == GetCurrentThreadId();
}
bool forThreadLocals(const void* caller)
{
    const auto from = reinterpret_cast<std::uintptr_t>(caller);
    const auto start = reinterpret_cast<std::uintptr_t>(&__emutls_get_address);
    const auto end = reinterpret_cast<std::uintptr_t>(&__emutls_register_common);
    return end > start && end - start < 4096 && from >= start && from < end;
}
void countHere(bool on)
{
    countingThread = on ? GetCurrentThreadId() : 0;
}
#else
thread_local bool counting = false;
bool countingHere()
{
    return counting;
}
bool forThreadLocals(const void*)
{
    return false;
}
void countHere(bool on)
{
    counting = on;
}
#endif

void noteAllocation(const void* caller)
{
    if (countingHere() && !forThreadLocals(caller))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

// Counts the allocations made by this thread while it lives.
class AllocationCounter
{
public:
    AllocationCounter()
    {
        allocations = 0;
        countHere(true);
    }
    ~AllocationCounter() { countHere(false); }
    int count() const { return allocations.load(); }
};
} // namespace

#ifdef _WIN32
extern "C" void* __wrap_malloc(size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __real_malloc(size);
}

extern "C" void* __wrap_calloc(size_t n, size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __real_calloc(n, size);
}

extern "C" void* __wrap_realloc(void* p, size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __real_realloc(p, size);
}
#else
extern "C" void* malloc(size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t n, size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __libc_realloc(p, size);
}

extern "C" int posix_memalign(void** p, size_t alignment, size_t size)
{
    noteAllocation(__builtin_return_address(0));
    *p = __libc_memalign(alignment, size);
    return *p != nullptr ? 0 : ENOMEM;
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}
#endif

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Notes, controllers that move parameters (learned and by number) and pitch
// bend in every block.
juce::MidiBuffer someMidi()
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 3);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 64), 100);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 30), 120);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, 90), 130);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 9000), 200);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 500);
    return midi;
}

// As a host prepares a processor before its first block.
void prepare(VelmoraProcessor& processor)
{
    processor.setRateAndBufferSizeDetails(kRate, kBlock);
    processor.prepareToPlay(kRate, kBlock);
}

// Names past the short-string room in every program slot.
void giveEveryProgramALongName(Velmora& synth, const std::string& prefix)
{
    for (int n = 0; n < Velmora::kNumPrograms; ++n)
    {
        Program program = synth.copyOfPrg(n);
        program.name = prefix + std::to_string(n);
        synth.setPrgSlot(n, program);
    }
}

template <typename Sample>
void expectNoAllocationWhileProcessing(int blockFrames)
{
    VelmoraProcessor processor;
    prepare(processor);

    // Track 1 alone, polyphonic in unison: four held notes sound 24 voices.
    auto& synth = processor.instrument();
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    for (int t = 1; t < Velmora::kNumTracks; ++t)
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackChannel), Velmora::kChannelOff);
    synth.setParamValue(Velmora::trackParam(0, Velmora::kTrackMode), 1);
    synth.setParamValue(Velmora::voiceParam(0, Voice::kVoiceMode), 1);
    synth.setParamValue(Velmora::voiceParam(0, Voice::kPulse), 1);
    synth.setParamValue(Velmora::voiceParam(0, Voice::kNoiseMix), 50);
    synth.setParamValue(Velmora::voiceParam(0, Voice::kOscModAmount), 100);
    synth.assignMidiLearn(74, Velmora::voiceParam(0, Voice::kCutoff));
    synth.setReceiveParameterCCs(true);
    juce::MidiBuffer chord;
    for (int note : { 40, 47, 52, 56 })
        chord.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8) 100), 0);

    juce::AudioBuffer<Sample> buffer(processor.getTotalNumOutputChannels(), blockFrames);
    juce::MidiBuffer midi = someMidi();
    const juce::MidiBuffer events = someMidi();

    // The first blocks may settle lazily-built state.
    processor.processBlock(buffer, chord);
    for (int i = 0; i < 4; ++i)
        processor.processBlock(buffer, midi);
    int sounding = 0;
    for (int v = 0; v < Velmora::kNumVoices; ++v)
        sounding += synth.getVoice(v).isSounding() ? 1 : 0;
    EXPECT_GE(sounding, 24) << "the held chord, and the note each block plays";

    int total = 0;
    for (int i = 0; i < 200; ++i)
    {
        midi.clear();
        for (const auto m : events)
            midi.addEvent(m.data, m.numBytes, m.samplePosition);
        buffer.clear();
        {
            AllocationCounter counter;
            processor.processBlock(buffer, midi);
            total += counter.count();
        }
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int n = 0; n < blockFrames; ++n)
                ASSERT_TRUE(std::isfinite(static_cast<double>(buffer.getSample(ch, n))));
    }
    EXPECT_EQ(total, 0);
    EXPECT_GT(buffer.getMagnitude(0, 0, blockFrames), 0.01f) << "the voices were heard";
}
} // namespace

TEST(AudioThread, AllocationCounterSeesAllocations)
{
    // Kept where the compiler must assume they are used: it may leave out a
    // pair of calls whose memory nothing reads.
    [[maybe_unused]] static void* volatile kept = nullptr;
    AllocationCounter counter;
    auto* p = new int[16];
    kept = p;
    delete[] p;
    void* q = std::malloc(32);
    kept = q;
    std::free(q);
    EXPECT_EQ(counter.count(), 2);
}

TEST(AudioThread, ProcessesWithoutAllocatingInSingleAndDoublePrecision)
{
    expectNoAllocationWhileProcessing<float>(kBlock);
    expectNoAllocationWhileProcessing<double>(kBlock);
    // A host that hands over more frames than it announced.
    expectNoAllocationWhileProcessing<float>(3 * kBlock + 17);
}


TEST(AudioThread, AMidiProgramChangeSwitchesPresetsWithoutAllocating)
{
    VelmoraProcessor processor;
    prepare(processor);
    Velmora& synth = processor.instrument();
    synth.setIgnoreProgramChange(false);

    // Names past the short-string room (and past the 63 bytes kept), and a
    // sequence, in every stored preset: what a restore copies must fit the
    // room made before.
    const std::string longName(39, 'N');
    giveEveryProgramALongName(synth, longName);
    for (int preset = 0; preset < Velmora::kNumPresets; ++preset)
    {
        synth.RestorePreset(preset);
        for (int t = 0; t < Velmora::kNumTracks; ++t)
            synth.setPrgName(t, std::string(70, 'T'));
        for (int i = 0; i < 40 + preset; ++i)
        {
            IMidiMsg note;
            note.mOffset = 24 * i;
            note.mStatus = 0x90;
            note.mData1 = static_cast<std::uint8_t>(36 + i % 40);
            note.mData2 = 100;
            synth.getSequenceA().insert(note);
        }
        synth.ModifyCurrentPreset((longName + std::to_string(preset)).c_str());
    }

    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlock);
    auto switchTo = [&](int preset) {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::programChange(1, preset), 10);
        midi.addEvent(juce::MidiMessage::noteOn(1, 48, (juce::uint8) 100), 20);
        AllocationCounter counter;
        processor.processBlock(buffer, midi);
        return counter.count();
    };
    int total = 0;
    for (int preset : { 3, 40, 7, 63, 0, 12 })
    {
        total += switchTo(preset);
        EXPECT_EQ(processor.getCurrentProgram(), preset);
        EXPECT_EQ(synth.GetPresetName(preset), longName + std::to_string(preset));
        EXPECT_EQ(synth.getSequenceA().size(), 40 + preset);
    }
    EXPECT_EQ(total, 0);
}

TEST(AudioThread, HostAutomationOfATrackProgramLoadsWithoutAllocating)
{
    VelmoraProcessor processor;
    prepare(processor);
    Velmora& synth = processor.instrument();
    giveEveryProgramALongName(synth, std::string(50, 'P'));
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlock);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);

    // As a host's automation arrives: the value first, then the block.
    auto* trackPrg = processor.getParameters()[Velmora::kTrackPrg + 2];
    int total = 0;
    for (int n : { 17, 42, 99, 5 })
    {
        AllocationCounter counter;
        trackPrg->setValue(static_cast<float>(synth.GetParam(Velmora::kTrackPrg + 2)->ToNormalized(n)));
        processor.processBlock(buffer, midi);
        total += counter.count();
        EXPECT_EQ(synth.getPrgNumber(2), n);
        EXPECT_EQ(synth.getPrgName(2), std::string(50, 'P') + std::to_string(n));
        EXPECT_EQ(synth.GetParam(Velmora::voiceParam(2, Voice::kCutoff))->Value(),
                  synth.getPrg(n).params[Voice::kCutoff]);
    }
    EXPECT_EQ(total, 0);
}

TEST(AudioThread, ABurstBeyondTheQueueLeavesNoNoteStuck)
{
    VelmoraProcessor processor;
    prepare(processor);
    Velmora& synth = processor.instrument();
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlock);

    // More note-ons than the queue holds, then every note-off, all in one
    // block of the host.
    juce::MidiBuffer burst;
    const int pairs = EventQueue::kMinRoom + 3000;
    for (int i = 0; i < pairs; ++i)
        burst.addEvent(juce::MidiMessage::noteOn(1 + i % 16, 24 + i % 80, (juce::uint8) 100), i % kBlock);
    for (int i = 0; i < pairs; ++i)
        burst.addEvent(juce::MidiMessage::noteOff(1 + i % 16, 24 + i % 80), kBlock - 1);
    int allocated = 0;
    {
        AllocationCounter counter;
        processor.processBlock(buffer, burst);
        allocated = counter.count();
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_GT(synth.getDroppedEvents(), 0u) << "the burst was larger than the queue";

    juce::MidiBuffer none;
    for (int i = 0; i < 20; ++i)
        processor.processBlock(buffer, none);
    int held = 0;
    for (int v = 0; v < Velmora::kNumVoices; ++v)
        held += synth.getVoice(v).isGateOpen() ? 1 : 0;
    EXPECT_EQ(held, 0) << "every note-off reached its voice";
}

// A host's transport at 120 beats per minute that loops back every 100 blocks.
struct LoopingPlayHead : juce::AudioPlayHead
{
    juce::int64 sample = 0;
    int blocks = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setTimeInSamples(sample);
        info.setPpqPosition(static_cast<double>(sample) / 24000.0);
        info.setBpm(120.0);
        return info;
    }
    void advance(int frames) { sample = ++blocks % 100 == 0 ? 0 : sample + frames; }
};

TEST(AudioThread, PlayingAndRecordingSequencesAllocatesNothing)
{
    VelmoraProcessor processor;
    prepare(processor);
    Velmora& synth = processor.instrument();
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlock);
    // One buffer for the host's MIDI, as a host keeps one (the adapter swaps
    // its output into it).
    juce::MidiBuffer midi;
    LoopingPlayHead head;
    auto countBlocks = [&](int blocks, bool withNotes) {
        int total = 0;
        for (int i = 0; i < blocks; ++i)
        {
            midi.clear();
            if (withNotes)
            {
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + i % 12, (juce::uint8) 100), 7);
                midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (i + 11) % 12), 300);
            }
            AllocationCounter counter;
            processor.processBlock(buffer, midi);
            total += counter.count();
            head.advance(kBlock);
        }
        return total;
    };

    // Sequence A: sixteen notes over a bar, looping.
    Sequence fresh;
    for (int n = 0; n < 16; ++n)
    {
        IMidiMsg on = midiMessage(48 * n, 0x90, 40 + n, 100);
        IMidiMsg off = midiMessage(48 * n + 40, 0x80, 40 + n, 0);
        fresh.insert(on);
        fresh.insert(off);
    }
    fresh.setLength(768);
    synth.replaceSequence(synth.getSequenceA(), fresh);
    ASSERT_TRUE(synth.setVelmoraMode(Velmora::kModeSequenceA));
    countBlocks(2, false);
    EXPECT_EQ(countBlocks(400, false), 0) << "playback, several passes";

    // Locked to the host's transport, which starts and loops back.
    processor.setPlayHead(&head);
    synth.setParamValue(Velmora::kSyncToHost, 1.0);
    countBlocks(2, false);
    EXPECT_EQ(countBlocks(400, true), 0) << "playback locked to the host";
    processor.setPlayHead(nullptr);
    synth.setParamValue(Velmora::kSyncToHost, 0.0);

    // A first recording into sequence B with live notes, then its stop.
    ASSERT_TRUE(synth.setVelmoraMode(Velmora::kModeNormal));
    synth.setRecording(true);
    ASSERT_TRUE(synth.setVelmoraMode(Velmora::kModeSequenceB));
    countBlocks(2, false);
    EXPECT_EQ(countBlocks(300, true), 0) << "recording";
    synth.seqStopRecording();
    EXPECT_EQ(countBlocks(50, false), 0) << "the stop, and playback of what was recorded";
    EXPECT_GE(synth.getSequenceB().size(), 100);
}

TEST(AudioThread, MoreMidiThanAnyBlockBeforeIsEchoedWithoutAllocating)
{
    VelmoraProcessor processor;
    prepare(processor);
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlock);
    int total = 0;
    for (int events = 1; events <= 64; events *= 2)
    {
        // The host's buffer, filled before the block as a host fills it.
        juce::MidiBuffer midi;
        for (int i = 0; i < events; ++i)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, i % 128), i);
        AllocationCounter counter;
        processor.processBlock(buffer, midi);
        total += counter.count();
        EXPECT_EQ(midi.getNumEvents(), events) << "the echo";
    }
    EXPECT_EQ(total, 0);
}

TEST(Adapter, AcceptsOneToSevenStereoOutputBusesAndNoInputs)
{
    VelmoraProcessor processor;
    for (int buses = 1; buses <= 7; ++buses)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (int b = 0; b < 7; ++b)
            layout.outputBuses.add(b < buses ? juce::AudioChannelSet::stereo()
                                             : juce::AudioChannelSet::disabled());
        EXPECT_TRUE(processor.checkBusesLayoutSupported(layout)) << buses << " buses";
    }

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_FALSE(processor.checkBusesLayoutSupported(mono));

    juce::AudioProcessor::BusesLayout withInput;
    withInput.inputBuses.add(juce::AudioChannelSet::stereo());
    withInput.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_FALSE(processor.checkBusesLayoutSupported(withInput));

    juce::AudioProcessor::BusesLayout surround;
    surround.outputBuses.add(juce::AudioChannelSet::stereo());
    surround.outputBuses.add(juce::AudioChannelSet::create5point1());
    EXPECT_FALSE(processor.checkBusesLayoutSupported(surround));
}

TEST(Adapter, PutsTheSumOnTheMainBusWhenTrackBusesAreOff)
{
    VelmoraProcessor processor;
    juce::AudioProcessor::BusesLayout sumOnly;
    sumOnly.outputBuses.add(juce::AudioChannelSet::stereo());
    for (int b = 1; b < 7; ++b)
        sumOnly.outputBuses.add(juce::AudioChannelSet::disabled());
    ASSERT_TRUE(processor.setBusesLayout(sumOnly));
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);

    processor.prepareToPlay(kRate, kBlock);
    processor.instrument().setClickOn(true);
    EventMsg click;
    click.click = true;
    click.offset = 5;
    processor.instrument().inBlockEvents().push_back(click);

    juce::AudioBuffer<float> buffer(2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    EXPECT_GT(buffer.getMagnitude(0, 0, kBlock), 0.01f);
    EXPECT_GT(buffer.getMagnitude(1, 0, kBlock), 0.01f);
}

// Silent outputs are cleared through JUCE's buffer, which skips a buffer it
// knows is clear: what a host left in its buffer, or the last sounding
// block's samples, must never stay there.
TEST(Adapter, SilentOutputsHoldZerosWhateverTheBufferHeldBefore)
{
    VelmoraProcessor processor;
    prepare(processor);
    Velmora& synth = processor.instrument();
    const int channels = processor.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer(channels, kBlock);
    juce::MidiBuffer none;
    auto peakOf = [&](int ch) { return buffer.getMagnitude(ch, 0, kBlock); };

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, kBlock);
    processor.processBlock(buffer, none);
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_EQ(peakOf(ch), 0.0f) << "a host's old samples on channel " << ch;

    buffer.clear();
    juce::MidiBuffer note;
    note.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
    processor.processBlock(buffer, note);
    int track = -1;
    for (int v = 0; v < Velmora::kNumVoices; ++v)
        if (synth.getVoice(v).isSounding())
            track = synth.getVoice(v).getTrack();
    ASSERT_GE(track, 0) << "the note sounds";
    for (int ch = 0; ch < channels; ++ch)
    {
        const bool heard = ch < 2 || ch / 2 == 1 + track;
        if (heard)
            EXPECT_GT(peakOf(ch), 0.0f) << "channel " << ch << " of the sum or the note's track";
        else
            EXPECT_EQ(peakOf(ch), 0.0f) << "channel " << ch << " of a silent track";
    }

    juce::MidiBuffer soundOff;
    soundOff.addEvent(juce::MidiMessage::allSoundOff(1), 0);
    processor.processBlock(buffer, soundOff);
    for (int block = 0; block < 50 && peakOf(0) > 0.0f; ++block)
        processor.processBlock(buffer, none);
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_EQ(peakOf(ch), 0.0f) << "the last sounding block's samples on channel " << ch;
}

TEST(Adapter, ChoosingTheCurrentProgramAgainRestoresItAsStored)
{
    VelmoraProcessor processor;
    prepare(processor);
    Velmora& synth = processor.instrument();
    const int current = processor.getCurrentProgram();
    const double stored = synth.GetParam(Velmora::voiceParam(0, Voice::kCutoff))->Value();
    synth.setParamValue(Velmora::voiceParam(0, Voice::kCutoff), stored > 100 ? 10 : 200);
    processor.setCurrentProgram(current);
    EXPECT_EQ(synth.GetParam(Velmora::voiceParam(0, Voice::kCutoff))->Value(), stored);
}

// The order Ardour uses as it creates a VST 3 instance with a program chosen:
// it queues the parameter values it has for the processor, selects the
// program on its own thread, and delivers the queue with the first block.
TEST(Adapter, AProgramSelectedBeforeTheFirstBlockSurvivesValuesTheHostQueuedBefore)
{
    VelmoraProcessor processor;
    Velmora& synth = processor.instrument();
    const auto& params = processor.getParameters();
    std::vector<float> before;
    for (auto* param : params)
        before.push_back(param->getValue());

    processor.setCurrentProgram(5);
    std::vector<float> program;
    for (auto* param : params)
        program.push_back(param->getValue());
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != program[i] ? 1 : 0;
    ASSERT_GT(changed, 20) << "the test needs a program that changes many values";

    prepare(processor);
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlock);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        // The host's stale queue, delivered before the block as JUCE's
        // wrapper does, and one value the user really set.
        if (block == 0)
        {
            for (int i = 0; i < params.size(); ++i)
                params[i]->setValue(before[static_cast<size_t>(i)]);
            params[Velmora::kMasterVolume]->setValue(0.9f);
        }
        processor.processBlock(buffer, midi);
    }
    for (int i = 0; i < params.size(); ++i)
    {
        const float expected = i == Velmora::kMasterVolume ? 0.9f : program[static_cast<size_t>(i)];
        EXPECT_EQ(params[i]->getValue(), expected) << synth.GetParam(i)->GetName();
    }

    // Once the host knows the program, its values count again, the old ones too.
    const int cutoff = Velmora::voiceParam(0, Voice::kCutoff);
    params[cutoff]->setValue(before[static_cast<size_t>(cutoff)]);
    EXPECT_EQ(params[cutoff]->getValue(), before[static_cast<size_t>(cutoff)]);
}

TEST(Adapter, HostAndInstrumentParameterChangesMeet)
{
    VelmoraProcessor processor;
    processor.prepareToPlay(kRate, kBlock);
    Velmora& synth = processor.instrument();

    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            changes.emplace_back(index, value);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> changes;
    } listener;
    processor.addListener(&listener);

    // Parameter 84 is "(1) LFO to OSC"; linked tracks follow it.
    processor.getParameters()[84]->setValueNotifyingHost(1.0f);
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlock);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    EXPECT_EQ(synth.getTrackVoiceValue(0, Voice::kLfoToOsc), 1.0);
    EXPECT_EQ(synth.getTrackVoiceValue(5, Voice::kLfoToOsc), 1.0);
    EXPECT_EQ(processor.getParameters()[Velmora::voiceParam(5, Voice::kLfoToOsc)]->getValue(), 1.0f);

    listener.changes.clear();
    synth.setParamValue(Velmora::kMasterVolume, 1.0);
    ASSERT_EQ(listener.changes.size(), 1u) << "the host hears of the instrument's own change";
    EXPECT_EQ(listener.changes[0], std::make_pair(int(Velmora::kMasterVolume), 1.0f));
    processor.removeListener(&listener);
}

TEST(AudioThread, AnArpeggioPlayingAndChangingAllocatesNothing)
{
    VelmoraProcessor processor;
    prepare(processor);
    Velmora& synth = processor.instrument();
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), kBlock);
    juce::MidiBuffer midi;

    // Keys come and go under a pedal that holds and lets go, so the
    // pattern is rebuilt, held, and emptied while it plays; 24 keys at most.
    auto playBlock = [&](int i) {
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOn(1, 48 + i % 24, (juce::uint8) 100), 5);
        if (i % 3 == 0)
            midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (i + 12) % 24), 100);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, i % 40 < 20 ? 127 : 0), 200);
        if (i % 50 == 49)
            for (int key = 48; key < 72; ++key)
                midi.addEvent(juce::MidiMessage::noteOff(1, key), 300);
        processor.processBlock(buffer, midi);
    };
    // The adapter's MIDI Thru buffer grows to the busiest block once; the
    // arpeggio's room must be there before it first plays.
    for (int i = 0; i < 50; ++i)
        playBlock(i);
    ASSERT_TRUE(synth.setVelmoraMode(Velmora::kModeArpUpDown));
    midi.clear();
    processor.processBlock(buffer, midi);
    int total = 0;
    int stepsHeard = 0;
    for (int i = 0; i < 200; ++i)
    {
        {
            AllocationCounter counter;
            playBlock(i);
            total += counter.count();
        }
        for (int v = 0; v < Velmora::kNumVoices; ++v)
            if (synth.getVoice(v).getTrack() == Velmora::kNumTracks - 1 && synth.getVoice(v).isGateOpen())
            {
                ++stepsHeard;
                break;
            }
    }
    EXPECT_EQ(total, 0);
    EXPECT_GT(stepsHeard, 0) << "track 6 played the arpeggio";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
