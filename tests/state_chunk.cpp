// The saved state: what a host stores in a song comes back exactly, and
// damaged or old chunks restore what they hold without harm.

#include "instrument/velmora.h"
#include "tests/test_midi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
void applyChanges(Velmora& synth)
{
    // A zero-frame block with no buffers. The tests call it after setting or restoring values, and
    // the checks after it expect the sound to have followed by then.
    synth.ProcessBlock(nullptr, nullptr, 0);
}

// An instrument far from its defaults in every part the state holds.
void makeDistinct(Velmora& synth)
{
    // Linking goes off first, so each voice value set below lands on its own track only. The
    // linking test further down shows that a value set this way stays off track 1.
    synth.setParamValue(Velmora::kLinkPrograms, 0);
    synth.setParamValue(Velmora::kMasterVolume, 0.73);
    synth.setParamValue(Velmora::kParamResolution, 1);
    synth.setParamValue(Velmora::trackParam(2, Velmora::kTrackChannel), 4);
    synth.setParamValue(Velmora::trackParam(5, Velmora::kTrackPanorama), 0.2);
    synth.setParamValue(Velmora::voiceParam(1, Voice::kCutoff), 77);
    synth.setParamValue(Velmora::voiceParam(4, Voice::kVoiceMode), 1);
    synth.getTrackState(0).prgName = "WARM PAD";
    // An empty name is kept, so the round trip also covers a zero-length string.
    synth.getTrackState(3).prgName = "";
    for (int n = 0; n < Velmora::kNumPrograms; ++n)
    {
        Program& program = synth.getPrg(n);
        program.name = "P" + std::to_string(n);
        for (int d = 0; d < Program::kNumParams; ++d)
            program.params[static_cast<std::size_t>(d)] = static_cast<std::uint8_t>((n * 7 + d * 3) & 0xFF);
    }
    // Sequence A gets a note-on on channel 1 at offset 0 and its note-off at 96, and sequence B
    // gets a note-on on channel 4 at offset 10.
    IMidiMsg on = midiMessage(0, 0x90, 60, 100);
    IMidiMsg off = midiMessage(96, 0x80, 60, 0);
    synth.getSequenceA().insert(on);
    synth.getSequenceA().insert(off);
    IMidiMsg other = midiMessage(10, 0x93, 64, 90);
    synth.getSequenceB().insert(other);
}

// Every parameter value in index order, so two instruments compare in one check.
std::vector<double> values(const Velmora& synth)
{
    std::vector<double> list;
    for (int i = 0; i < Velmora::kNumParams; ++i)
        list.push_back(synth.GetParam(i)->Value());
    return list;
}

// Sequences are compared by the bytes they serialize to.
std::vector<std::uint8_t> bytesOf(const Sequence& sequence)
{
    IByteChunk chunk;
    sequence.serialize(chunk);
    return std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

IByteChunk stateOf(const Velmora& synth)
{
    IByteChunk chunk;
    // EXPECT rather than ASSERT: a failed save marks the test, but the chunk still comes back for
    // the checks that follow.
    EXPECT_TRUE(synth.SerializeState(chunk));
    return chunk;
}

// Copies the first size bytes into a chunk of its own; size must not exceed the chunk's size.
IByteChunk prefix(const IByteChunk& chunk, int size)
{
    IByteChunk cut;
    cut.PutBytes(chunk.GetData(), size);
    return cut;
}
} // namespace

TEST(StateChunk, RoundTripRestoresEverything)
{
    Velmora source;
    makeDistinct(source);
    const IByteChunk chunk = stateOf(source);

    Velmora restored;
    // The return is the position after the last byte read, so the full size means every byte was
    // read.
    EXPECT_EQ(restored.UnserializeState(chunk, 0), chunk.Size());
    EXPECT_EQ(values(restored), values(source));
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        EXPECT_EQ(restored.getTrackState(t).prgName, source.getTrackState(t).prgName) << t;
    for (int n = 0; n < Velmora::kNumPrograms; ++n)
    {
        EXPECT_EQ(restored.getPrg(n).name, source.getPrg(n).name) << n;
        EXPECT_EQ(restored.getPrg(n).params, source.getPrg(n).params) << n;
        EXPECT_EQ(restored.getPrg(n).number, n);
    }
    EXPECT_EQ(bytesOf(restored.getSequenceA()), bytesOf(source.getSequenceA()));
    EXPECT_EQ(bytesOf(restored.getSequenceB()), bytesOf(source.getSequenceB()));
    // Saving the restored instrument gives the same bytes again.
    EXPECT_TRUE(stateOf(restored).IsEqual(chunk)) << "saved again, the same bytes";

    // The sound follows at the next block.
    applyChanges(restored);
    // The test expects the gain at half the volume, so 0.73 gives 0.365.
    EXPECT_DOUBLE_EQ(restored.getMasterGain(), 0.73 * 0.5);
    EXPECT_TRUE(restored.isExtendedResolution());
    EXPECT_EQ(restored.getTrackState(2).channel.load(), 4);
    // The expected value traced: 77 / 255 * 88 * 128 is about 3401.3.
    EXPECT_NEAR(restored.getTrackVoiceValue(1, Voice::kCutoff), 77.0 / 255 * 88 * 128, 1e-9);
}

TEST(StateChunk, RestoringDoesNotCopyToLinkedTracksOrReportToTheEditor)
{
    Velmora source;
    source.setParamValue(Velmora::kLinkPrograms, 0);
    source.setParamValue(Velmora::voiceParam(0, Voice::kCutoff), 10);
    // Linking is turned on only after the value is set, and that linked state is what the chunk
    // holds.
    source.setParamValue(Velmora::kLinkPrograms, 1);
    const IByteChunk chunk = stateOf(source);

    Velmora restored;
    restored.UnserializeState(chunk, 0);
    EXPECT_EQ(restored.GetParam(Velmora::voiceParam(0, Voice::kCutoff))->Value(), 10);
    EXPECT_EQ(restored.GetParam(Velmora::voiceParam(1, Voice::kCutoff))->Value(),
              source.GetParam(Velmora::voiceParam(1, Voice::kCutoff))->Value());
    // Track 1 keeps its own value, so the restore did not copy track 0's value across even though
    // the chunk has linking on.
    EXPECT_NE(restored.GetParam(Velmora::voiceParam(1, Voice::kCutoff))->Value(), 10);
    // Both flags are back to false once the restore returns.
    EXPECT_FALSE(restored.isRestoring());
    EXPECT_FALSE(restored.isLinkSuspended());
}

TEST(StateChunk, AChunkEndingAfterTheProgramsKeepsTheParameters)
{
    Velmora source;
    makeDistinct(source);
    const IByteChunk full = stateOf(source);
    // Tag, preset index and name, six names, 100 programs.
    int programsEnd = 13 + 4 + 4 + static_cast<int>(source.GetPresetName(0).size());
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        programsEnd += 4 + static_cast<int>(source.getTrackState(t).prgName.size());
    for (int n = 0; n < Velmora::kNumPrograms; ++n)
        programsEnd += 1 + 4 + static_cast<int>(source.getPrg(n).name.size()) + Program::kNumParams;

    Velmora restored;
    IMidiMsg keep = midiMessage(0, 0x90, 50, 90);
    restored.getSequenceA().insert(keep);
    const auto before = values(restored);
    // The result is negative because the chunk ends before everything is read. Yet what came
    // before it stays: the programs are read, sequence A, which held a note, is emptied, and the
    // parameters keep their values.
    EXPECT_LT(restored.UnserializeState(prefix(full, programsEnd), 0), 0);
    EXPECT_EQ(restored.getPrg(42).name, "P42");
    EXPECT_TRUE(restored.getSequenceA().isEmpty());
    EXPECT_EQ(values(restored), before);
}

TEST(StateChunk, AnOlderChunkWithoutTheTagRestoresAndLeavesThePresetAlone)
{
    Velmora source;
    makeDistinct(source);
    const IByteChunk full = stateOf(source);
    // The tag, preset 0 and its name.
    const int headerBytes = 13 + 4 + 4 + static_cast<int>(source.GetPresetName(0).size());
    IByteChunk older;
    // Drops the header, so the chunk starts where the tag would otherwise be.
    older.PutBytes(full.GetData() + headerBytes, full.Size() - headerBytes);
    EXPECT_FALSE(Velmora::isNewVersion_1_0_0(older, 0));

    Velmora restored;
    restored.SetPresetName(0, "Mine");
    // With no tag the header is not read, so the preset name set above stays.
    EXPECT_EQ(restored.UnserializeState(older, 0), older.Size());
    EXPECT_EQ(values(restored), values(source));
    EXPECT_EQ(restored.GetPresetName(0), "Mine");
}

TEST(StateChunk, LongNamesAreCutAndTheChunkReadsOn)
{
    Velmora source;
    source.getTrackState(1).prgName = std::string(200, 'x');
    source.SetPresetName(0, std::string(64, 'p'));
    source.setParamValue(Velmora::kMasterVolume, 0.9);
    const IByteChunk chunk = stateOf(source);

    Velmora restored;
    EXPECT_EQ(restored.UnserializeState(chunk, 0), chunk.Size());
    // Two hundred letters come back as 63.
    EXPECT_EQ(restored.getTrackState(1).prgName, std::string(63, 'x'));
    EXPECT_EQ(restored.GetPresetName(0), std::string(63, 'p'));
    // The volume read after the long names is right, so reading went on from the right place.
    EXPECT_DOUBLE_EQ(restored.GetParam(Velmora::kMasterVolume)->Value(), 0.9);
}

// A restore stops all sound (it re-applies the mode); notes the host sends
// with the next block come after it and sound.
TEST(StateChunk, NotesOfTheBlockAfterARestoreSound)
{
    Velmora source;
    const IByteChunk chunk = stateOf(source);
    Velmora restored;
    restored.SetSampleRate(48000.0);
    restored.SetBlockSize(512);
    restored.OnReset();
    // The restore comes after the reset, and the note comes after the restore.
    restored.UnserializeState(chunk, 0);
    IMidiMsg on = midiMessage(10, 0x90, 69, 100);
    restored.ProcessMidiMsg(on);
    std::vector<double> buffer(Velmora::kNumOutputs * 512);
    double* channels[Velmora::kNumOutputs];
    for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        channels[ch] = buffer.data() + ch * 512;
    restored.ProcessBlock(nullptr, channels, 512);
    // Voice 0's gate is open after the block, so the note at offset 10 was not stopped by the
    // restore.
    EXPECT_TRUE(restored.getVoice(0).isGateOpen());
}

TEST(StateChunk, RestoringAModeStopsAllSound)
{
    Velmora source;
    IMidiMsg note; // a sequence mode needs a sequence to play
    note.mStatus = 0x90;
    note.mData1 = 60;
    note.mData2 = 100;
    source.getSequenceA().insert(note);
    source.setParamValue(Velmora::kMode, 1);
    const IByteChunk chunk = stateOf(source);

    Velmora restored;
    restored.SetSampleRate(48000.0);
    restored.OnReset();
    VoiceData data;
    data.note = 60;
    data.velocity = 100;
    // Voice 0 is sounding before the restore.
    restored.getVoice(0).setNoteOn(data, 0, 0);
    restored.UnserializeState(chunk, 0);
    applyChanges(restored);
    EXPECT_EQ(restored.getVelmoraMode(), 1);
    // After the restore and the next block, the mode is 1 and voice 0 no longer sounds.
    EXPECT_FALSE(restored.getVoice(0).isActive());
}

// Every cut of a real chunk, and damaged copies of it, restore without
// harm; only the whole chunk reads to its end.
TEST(StateChunk, TruncatedAndDamagedChunksAreSafe)
{
    Velmora source;
    makeDistinct(source);
    const IByteChunk full = stateOf(source);
    Velmora restored;
    // Every seventh cut from zero up is shorter than the whole, and each must report failure.
    for (int size = 0; size < full.Size(); size += 7)
        EXPECT_LT(restored.UnserializeState(prefix(full, size), 0), 0) << size;
    EXPECT_EQ(restored.UnserializeState(full, 0), full.Size());

    std::vector<std::uint8_t> bytes(full.GetData(), full.GetData() + full.Size());
    std::uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round)
    {
        std::vector<std::uint8_t> damaged = bytes;
        for (int hit = 0; hit < 8; ++hit)
        {
            // A fixed seed and a linear congruential step make the damage the same on every run.
            // Each round overwrites eight bytes, taking the position from the seed modulo the size
            // and the value from its top eight bits.
            seed = seed * 1664525u + 1013904223u;
            damaged[seed % damaged.size()] = static_cast<std::uint8_t>(seed >> 24);
        }
        IByteChunk chunk;
        chunk.PutBytes(damaged.data(), static_cast<int>(damaged.size()));
        // The result is not checked; what must hold is that every parameter stays within its
        // range.
        restored.UnserializeState(chunk, 0);
        for (int i = 0; i < Velmora::kNumParams; ++i)
        {
            const IParam* param = restored.GetParam(i);
            ASSERT_GE(param->Value(), param->GetMin()) << i;
            ASSERT_LE(param->Value(), param->GetMax()) << i;
        }
    }
    // A negative start, or one past the end, is refused with a negative result.
    EXPECT_LT(restored.UnserializeState(full, -5), 0);
    EXPECT_LT(restored.UnserializeState(full, full.Size() + 10), 0);
}

TEST(ProgramRecord, ReadsWhatFitsAndReportsTheRest)
{
    Program source;
    source.number = 17;
    source.name = "BRASS";
    for (int d = 0; d < Program::kNumParams; ++d)
        source.params[static_cast<std::size_t>(d)] = static_cast<std::uint8_t>(d + 1);
    IByteChunk chunk;
    ASSERT_TRUE(source.serialize(chunk));
    // One byte, four bytes, the five letters of the name and the values make 47 bytes.
    ASSERT_EQ(chunk.Size(), 1 + 4 + 5 + 37);

    Program copy;
    EXPECT_EQ(copy.unserialize(chunk, 0), chunk.Size());
    EXPECT_EQ(copy.number, 17);
    EXPECT_EQ(copy.name, "BRASS");
    EXPECT_EQ(copy.params, source.params);

    // Number and name only: the values stay as they were.
    Program partial;
    partial.params.fill(9);
    // Ten bytes are 1 + 4 + 5, so they end right after the name. The name is read, the values keep
    // 9, and -1 reports the rest missing.
    EXPECT_EQ(partial.unserialize(prefix(chunk, 10), 0), -1);
    EXPECT_EQ(partial.name, "BRASS");
    EXPECT_EQ(partial.params[0], 9);

    // A name running past the end, or a position outside: the name empties.
    Program cut;
    cut.name = "OLD";
    // Seven bytes stop two letters into the name, so the name is emptied rather than cut.
    EXPECT_EQ(cut.unserialize(prefix(chunk, 7), 0), -1);
    EXPECT_EQ(cut.name, "");
    cut.name = "OLD";
    // Position 500 lies past the 47 bytes.
    EXPECT_EQ(cut.unserialize(chunk, 500), -1);
    EXPECT_EQ(cut.name, "");
}

TEST(StateChunk, TheBrowserReadsTheProgramsOfAState)
{
    Velmora source;
    makeDistinct(source);
    const IByteChunk chunk = stateOf(source);
    std::vector<Program> programList, trackPrograms;
    EXPECT_EQ(source.getPrgsFromState(chunk, programList, trackPrograms, 0), chunk.Size());
    ASSERT_EQ(programList.size(), 100u);
    EXPECT_EQ(programList[42].name, "P42");
    ASSERT_EQ(trackPrograms.size(), 6u);
    EXPECT_EQ(trackPrograms[0].name, "WARM PAD");
    // A track program's number is its track index, and track 1 holds the cutoff of 77 set in
    // makeDistinct.
    EXPECT_EQ(trackPrograms[3].number, 3);
    EXPECT_EQ(trackPrograms[1].params[Voice::kCutoff], 77);
    EXPECT_EQ(trackPrograms[1].params[Voice::kCoarse], 24);
    // A chunk one byte short reports failure.
    EXPECT_LT(source.getPrgsFromState(prefix(chunk, chunk.Size() - 1), programList, trackPrograms, 0), 0);
}
