// The sequence store: time order and the note-off adjustment of insert,
// removing and clearing, closing a recording, and the stored form read back
// from chunks that may be cut short or lie about their counts.

#include "instrument/sequence.h"
#include "tests/test_midi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace
{
template <class Case>
std::string CaseLabel(const testing::TestParamInfo<Case>& info)
{
    return info.param.label;
}

// An event as the tests write and compare it.
struct Ev
{
    int time;
    int status;
    int data1;
    int data2 = 0;

    bool operator==(const Ev& o) const
    {
        return time == o.time && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

void PrintTo(const Ev& e, std::ostream* os)
{
    *os << "{" << e.time << ", 0x" << std::hex << e.status << std::dec << ", " << e.data1 << ", " << e.data2
        << "}";
}

IMidiMsg msgOf(const Ev& e)
{
    return midiMessage(e.time, e.status, e.data1, e.data2);
}

std::vector<Ev> eventsOf(const Sequence& s)
{
    std::vector<Ev> out;
    for (int i = 0; i < s.size(); ++i)
    {
        const IMidiMsg& m = s.at(i);
        out.push_back({ m.mOffset, m.mStatus, m.mData1, m.mData2 });
    }
    return out;
}

// Bit n set when channel n is marked as used.
unsigned flagsOf(const Sequence& s)
{
    unsigned flags = 0;
    for (int ch = 0; ch < Sequence::kNumChannels; ++ch)
        if (s.isChannelUsed(ch))
            flags |= 1u << ch;
    return flags;
}

Sequence sequenceOf(const std::vector<Ev>& appended, int length = 0)
{
    Sequence s;
    for (const Ev& e : appended)
        s.append(msgOf(e));
    s.setLength(length);
    return s;
}

std::vector<std::uint8_t> bytesOf(const IByteChunk& chunk)
{
    return std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

IByteChunk chunkOf(const std::vector<std::uint8_t>& bytes)
{
    IByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    return chunk;
}

// A stored record as a writer of any version might have left it: the header
// with the given count, then the records given (maybe fewer than the count).
IByteChunk recordOf(std::int32_t count, const std::vector<Ev>& records, int prefixBytes = 0)
{
    IByteChunk chunk;
    for (int i = 0; i < prefixBytes; ++i)
        chunk.PutBytes("\x55", 1);
    const std::int32_t length = 768, resolution = 96;
    const double tempo = 90.0, barRatio = 0.75;
    chunk.Put(&length);
    chunk.Put(&resolution);
    chunk.Put(&tempo);
    chunk.Put(&barRatio);
    chunk.Put(&count);
    for (const Ev& e : records)
    {
        const std::int32_t time = e.time;
        const std::uint8_t rest[] = { static_cast<std::uint8_t>(e.status), static_cast<std::uint8_t>(e.data1),
                                      static_cast<std::uint8_t>(e.data2), 0 };
        chunk.Put(&time);
        chunk.PutBytes(rest, 4);
    }
    return chunk;
}

// ---------------------------------------------------------------------------
// A new and a cleared sequence.

TEST(SequenceStore, NewAndClearedSequencesAreEmpty)
{
    Sequence s;
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(s.getResolution(), 192);
    EXPECT_EQ(s.getTempo(), 120.0);
    EXPECT_EQ(s.getBarRatio(), 1.0);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(flagsOf(s), 0u);

    s = sequenceOf({ { 0, 0x90, 60, 100 }, { 8, 0xB3, 7, 1 }, { 4, 0x8F, 60 } }, 384);
    s.setResolution(96);
    s.setTempo(133.5);
    s.setBarRatio(0.75);
    s.clear();
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(s.getResolution(), 192);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(flagsOf(s), 0u);
    EXPECT_EQ(s.getTempo(), 133.5) << "an imported tempo outlives clearing";
    EXPECT_EQ(s.getBarRatio(), 0.75);
}

// ---------------------------------------------------------------------------
// Building a sequence: a run of inserts and appends, and the array it leaves.

struct AddCase
{
    const char* label;
    std::vector<std::pair<bool, Ev>> steps; // true: insert, false: append
    std::vector<Ev> expected;
};

void PrintTo(const AddCase& c, std::ostream* os) { *os << c.label; }

class SequenceInsert : public testing::TestWithParam<AddCase>
{
};

TEST_P(SequenceInsert, KeepsTimeOrder)
{
    const AddCase& c = GetParam();
    Sequence s;
    for (const auto& [useInsert, e] : c.steps)
    {
        IMidiMsg m = msgOf(e);
        if (useInsert)
            s.insert(m);
        else
            s.append(m);
    }
    EXPECT_EQ(eventsOf(s), c.expected);
}

constexpr bool kInsert = true;
constexpr bool kAppend = false;

const AddCase kAddCases[] = {
    { "OddTimeMadeEven", { { kInsert, { 5, 0x90, 60, 100 } } }, { { 4, 0x90, 60, 100 } } },
    { "NegativeOddTimeRoundsDown", { { kInsert, { -3, 0x90, 60, 100 } } }, { { -4, 0x90, 60, 100 } } },
    { "EarlierTimeGoesFirst",
      { { kInsert, { 20, 0x90, 60, 1 } }, { kInsert, { 10, 0x90, 61, 1 } } },
      { { 10, 0x90, 61, 1 }, { 20, 0x90, 60, 1 } } },
    { "EqualTimesKeepInsertionOrder",
      { { kInsert, { 10, 0x90, 62, 1 } }, { kInsert, { 10, 0xB0, 7, 1 } }, { kInsert, { 11, 0x91, 60, 1 } } },
      { { 10, 0x90, 62, 1 }, { 10, 0xB0, 7, 1 }, { 10, 0x91, 60, 1 } } },
    // The note-on is on another channel: the match is on the key alone.
    { "NoteOffMeetingNoteOnOfItsKeyMovesOneTickAfterTheTick",
      { { kInsert, { 10, 0x93, 60, 100 } },
        { kInsert, { 10, 0xB0, 1, 5 } },
        { kInsert, { 12, 0x90, 64, 100 } },
        { kInsert, { 10, 0x80, 60 } } },
      { { 10, 0x93, 60, 100 }, { 10, 0xB0, 1, 5 }, { 11, 0x80, 60 }, { 12, 0x90, 64, 100 } } },
    { "NoteOffAtOddTimeIsEvenedBeforeItMeetsTheNoteOn",
      { { kInsert, { 10, 0x90, 60, 100 } }, { kInsert, { 11, 0x80, 60 } } },
      { { 10, 0x90, 60, 100 }, { 11, 0x80, 60 } } },
    { "SecondNoteOffOfTheTickGoesAfterTheFirst",
      { { kInsert, { 10, 0x90, 60, 100 } }, { kInsert, { 10, 0x80, 60, 1 } }, { kInsert, { 10, 0x81, 60, 2 } } },
      { { 10, 0x90, 60, 100 }, { 11, 0x80, 60, 1 }, { 11, 0x81, 60, 2 } } },
    // An appended note-on at the odd tick pushes the note-off on once more.
    { "NoteOffKeepsWalkingPastTheNewTime",
      { { kAppend, { 10, 0x90, 60, 100 } }, { kAppend, { 11, 0x90, 60, 100 } }, { kInsert, { 10, 0x80, 60 } } },
      { { 10, 0x90, 60, 100 }, { 11, 0x90, 60, 100 }, { 12, 0x80, 60 } } },
    { "NoteOffOfAnotherKeyStays",
      { { kInsert, { 10, 0x90, 60, 100 } }, { kInsert, { 10, 0x80, 61 } } },
      { { 10, 0x90, 60, 100 }, { 10, 0x80, 61 } } },
    { "NoteOnAfterNoteOffOfItsKeyStays",
      { { kInsert, { 10, 0x80, 60 } }, { kInsert, { 10, 0x90, 60, 100 } } },
      { { 10, 0x80, 60 }, { 10, 0x90, 60, 100 } } },
    // Only status 0x8n counts as a note-off here.
    { "NoteOnWithVelocityZeroIsNotMoved",
      { { kInsert, { 10, 0x90, 60, 100 } }, { kInsert, { 10, 0x90, 60, 0 } } },
      { { 10, 0x90, 60, 100 }, { 10, 0x90, 60, 0 } } },
    { "NoteOffLaterThanTheNoteOnStays",
      { { kInsert, { 10, 0x90, 60, 100 } }, { kInsert, { 12, 0x80, 60 } } },
      { { 10, 0x90, 60, 100 }, { 12, 0x80, 60 } } },
    { "AppendTakesTheEndAndTheTimeAsGiven",
      { { kInsert, { 20, 0x90, 60, 1 } }, { kAppend, { 7, 0x80, 60 } }, { kInsert, { 30, 0x90, 61, 1 } } },
      { { 20, 0x90, 60, 1 }, { 7, 0x80, 60 }, { 30, 0x90, 61, 1 } } },
};

INSTANTIATE_TEST_SUITE_P(SequenceStore, SequenceInsert, testing::ValuesIn(kAddCases), CaseLabel<AddCase>);

TEST(SequenceStore, InsertHandsTheStoredTimeBack)
{
    Sequence s;
    IMidiMsg on = msgOf({ 41, 0x90, 60, 100 });
    IMidiMsg off = msgOf({ 40, 0x80, 60 });
    s.insert(on);
    s.insert(off);
    EXPECT_EQ(on.mOffset, 40);
    EXPECT_EQ(off.mOffset, 41);
}

// ---------------------------------------------------------------------------
// Channel flags, remove and clearChannel.

TEST(SequenceStore, AddingMarksTheChannelAndOnlyClearingUnmarksIt)
{
    Sequence s;
    IMidiMsg on = msgOf({ 0, 0x92, 60, 100 });
    s.insert(on);
    s.append(msgOf({ 0, 0xBF, 7, 1 }));
    EXPECT_EQ(flagsOf(s), (1u << 2) | (1u << 15));
    EXPECT_FALSE(s.isChannelUsed(16));
    EXPECT_FALSE(s.isChannelUsed(-1));

    s.remove(2, 60);
    EXPECT_EQ(s.size(), 1);
    EXPECT_TRUE(s.isChannelUsed(2)) << "remove leaves the flags alone";
}

TEST(SequenceStore, RemoveTakesOnlyTheKeysNoteEventsOnItsChannel)
{
    Sequence s = sequenceOf({
        { 0, 0x95, 60, 100 },  // gone
        { 0, 0xA5, 60, 30 },   // gone: polyphonic pressure
        { 0, 0xB5, 60, 1 },    // stays: a controller numbered 60 carries no key
        { 0, 0x94, 60, 100 },  // stays: channel 4
        { 2, 0x95, 61, 100 },  // stays: another key
        { 4, 0x85, 60, 0 },    // gone
    });
    s.remove(5, 60);
    EXPECT_EQ(eventsOf(s), (std::vector<Ev> { { 0, 0xB5, 60, 1 }, { 0, 0x94, 60, 100 }, { 2, 0x95, 61, 100 } }));
    EXPECT_TRUE(s.isChannelUsed(5));
}

TEST(SequenceStore, ClearChannelTakesEveryEventOfTheChannel)
{
    Sequence s = sequenceOf({
        { 0, 0x93, 60, 100 },
        { 0, 0x92, 60, 100 },
        { 2, 0xB3, 7, 90 },
        { 4, 0xE3, 0, 64 },
        { 6, 0x83, 60, 0 },
    });
    s.clearChannel(3);
    EXPECT_EQ(eventsOf(s), (std::vector<Ev> { { 0, 0x92, 60, 100 } }));
    EXPECT_FALSE(s.isChannelUsed(3));
    EXPECT_TRUE(s.isChannelUsed(2));
    s.clearChannel(16); // no such channel: nothing happens
    EXPECT_EQ(s.size(), 1);
}

// ---------------------------------------------------------------------------
// Closing a recording. The events are appended as given, so each case shows
// the array finalize starts from.

struct FinalizeCase
{
    const char* label;
    std::vector<Ev> events;
    int length;
    std::vector<Ev> expected;
    int expectedLength;
    unsigned expectedFlags;
};

void PrintTo(const FinalizeCase& c, std::ostream* os) { *os << c.label; }

class SequenceFinalize : public testing::TestWithParam<FinalizeCase>
{
};

TEST_P(SequenceFinalize, ClosesTheRecording)
{
    const FinalizeCase& c = GetParam();
    Sequence s = sequenceOf(c.events, c.length);
    s.finalize();
    EXPECT_EQ(eventsOf(s), c.expected);
    EXPECT_EQ(s.getLength(), c.expectedLength);
    EXPECT_EQ(flagsOf(s), c.expectedFlags);
}

const FinalizeCase kFinalizeCases[] = {
    { "ClosedNotesStayAsTheyAre",
      { { 0, 0x90, 60, 100 }, { 10, 0x80, 60 } },
      96,
      { { 0, 0x90, 60, 100 }, { 10, 0x80, 60 } },
      96,
      1u << 0 },
    { "OpenNoteEndsAtTheLength",
      { { 0, 0x92, 60, 100 }, { 8, 0x82, 60 }, { 16, 0x92, 64, 100 }, { 20, 0x92, 67, 90 }, { 30, 0x82, 67 } },
      96,
      { { 0, 0x92, 60, 100 }, { 8, 0x82, 60 }, { 16, 0x92, 64, 100 }, { 20, 0x92, 67, 90 }, { 30, 0x82, 67 },
        { 96, 0x82, 64, 0 } },
      96,
      1u << 2 },
    { "NoteOffOfAnotherChannelDoesNotCloseTheNote",
      { { 0, 0x91, 60, 100 }, { 0, 0x90, 60, 100 }, { 8, 0x80, 60 } },
      48,
      { { 0, 0x91, 60, 100 }, { 0, 0x90, 60, 100 }, { 8, 0x80, 60 }, { 48, 0x81, 60, 0 } },
      48,
      (1u << 0) | (1u << 1) },
    { "VelocityZeroNoteOnIsStillANoteOn",
      { { 0, 0x90, 60, 0 } },
      48,
      { { 0, 0x90, 60, 0 }, { 48, 0x80, 60, 0 } },
      48,
      1u << 0 },
    { "OneClosingNoteOffServesRepeatedOpenNotes",
      { { 0, 0x90, 60, 100 }, { 10, 0x90, 60, 100 } },
      48,
      { { 0, 0x90, 60, 100 }, { 10, 0x90, 60, 100 }, { 48, 0x80, 60, 0 } },
      48,
      1u << 0 },
    // A key held when recording began: its release alone would make track 4
    // a sequenced track that plays nothing.
    { "NoteOffOfAKeyNeverPressedIsDropped",
      { { 4, 0x83, 60 }, { 6, 0x80, 62 }, { 8, 0x90, 62, 100 }, { 12, 0x80, 62 }, { 20, 0x91, 60, 100 },
        { 24, 0x81, 60 } },
      96,
      { { 6, 0x80, 62 }, { 8, 0x90, 62, 100 }, { 12, 0x80, 62 }, { 20, 0x91, 60, 100 }, { 24, 0x81, 60 } },
      96,
      (1u << 0) | (1u << 1) },
    // Released after the loop's end in an overdub: the note-off ends the
    // note on the next pass, so it stays ahead of its note-on.
    { "NoteOffBeforeItsNoteOnStays",
      { { 30, 0x80, 60 }, { 80, 0x90, 60, 100 } },
      96,
      { { 30, 0x80, 60 }, { 80, 0x90, 60, 100 }, { 96, 0x80, 60, 0 } },
      96,
      1u << 0 },
    { "OnlyUnpressedNoteOffsLeavesItEmpty",
      { { 4, 0x83, 60 }, { 9, 0x85, 61 } },
      96,
      {},
      0,
      0u },
    // Channels 0-5 keep their flag only while they hold notes; 6-15 are not
    // tracks and keep theirs.
    { "TrackChannelsMarkedByTheirNotes",
      { { 0, 0xB1, 7, 100 }, { 0, 0xE2, 0, 64 }, { 0, 0x93, 60, 100 }, { 4, 0x83, 60 }, { 0, 0xB9, 7, 1 } },
      48,
      { { 0, 0xB1, 7, 100 }, { 0, 0xE2, 0, 64 }, { 0, 0x93, 60, 100 }, { 4, 0x83, 60 }, { 0, 0xB9, 7, 1 } },
      48,
      (1u << 3) | (1u << 9) },
};

INSTANTIATE_TEST_SUITE_P(SequenceStore, SequenceFinalize, testing::ValuesIn(kFinalizeCases), CaseLabel<FinalizeCase>);

TEST(SequenceStore, FinalizingAnEmptySequenceZeroesTheLengthOnly)
{
    Sequence s = sequenceOf({ { 0, 0x92, 60, 100 } }, 384);
    s.remove(2, 60); // empty, channel 2 still marked
    s.finalize();
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(flagsOf(s), 1u << 2);
}

// ---------------------------------------------------------------------------
// The stored form.

TEST(SequenceStore, StoredBytes)
{
    Sequence s;
    s.setLength(0x0180);
    s.setResolution(96);
    s.setTempo(120.0);
    s.setBarRatio(0.75);
    IMidiMsg on = msgOf({ 0, 0x92, 60, 100 });
    IMidiMsg off = msgOf({ 0x0102, 0x82, 60, 0 });
    s.insert(on);
    s.insert(off);
    s.append(msgOf({ -2, 0xB0, 7, 0x7F }));

    IByteChunk chunk = chunkOf({ 0xEE });
    EXPECT_TRUE(s.serialize(chunk));
    const std::vector<std::uint8_t> expected = {
        0xEE,                                           // already in the chunk
        0x80, 0x01, 0x00, 0x00,                         // length 384
        0x60, 0x00, 0x00, 0x00,                         // resolution 96
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5E, 0x40, // tempo 120.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x3F, // bar ratio 0.75
        0x03, 0x00, 0x00, 0x00,                         // three events
        0x00, 0x00, 0x00, 0x00, 0x92, 0x3C, 0x64, 0x00, // time, status, data 1, data 2, unused
        0x02, 0x01, 0x00, 0x00, 0x82, 0x3C, 0x00, 0x00,
        0xFE, 0xFF, 0xFF, 0xFF, 0xB0, 0x07, 0x7F, 0x00, // time -2
    };
    EXPECT_EQ(bytesOf(chunk), expected);
}

TEST(SequenceStore, RoundTrip)
{
    Sequence source = sequenceOf({ { 0, 0x90, 60, 100 }, { 24, 0xB1, 1, 64 }, { 48, 0x80, 60, 0 },
                                   { 48, 0x95, 72, 1 }, { 95, 0x85, 72, 0 } },
                                 96);
    source.setResolution(48);
    source.setTempo(97.25);
    source.setBarRatio(1.5);
    IByteChunk chunk = chunkOf({ 1, 2, 3 });
    ASSERT_TRUE(source.serialize(chunk));
    chunk.PutBytes("tail", 4);

    Sequence read = sequenceOf({ { 0, 0x9C, 1, 1 } });
    EXPECT_EQ(read.unserialize(chunk, 3), chunk.Size() - 4);
    EXPECT_EQ(read.getLength(), 96);
    EXPECT_EQ(read.getResolution(), 48);
    EXPECT_EQ(read.getTempo(), 97.25);
    EXPECT_EQ(read.getBarRatio(), 1.5);
    // 95 was odd, so it comes back as 94: the one change reading makes.
    EXPECT_EQ(eventsOf(read), (std::vector<Ev> { { 0, 0x90, 60, 100 }, { 24, 0xB1, 1, 64 }, { 48, 0x80, 60, 0 },
                                                 { 48, 0x95, 72, 1 }, { 94, 0x85, 72, 0 } }));
    EXPECT_EQ(flagsOf(read), (1u << 0) | (1u << 1) | (1u << 5) | (1u << 12))
        << "the channels read are marked, the old flag stays";
}

TEST(SequenceStore, ReadingMakesTimesEvenAndMovesNoteOffsAgain)
{
    const IByteChunk chunk = recordOf(3, { { 11, 0x90, 60, 100 }, { 11, 0x80, 60 }, { -7, 0x91, 62, 100 } });
    Sequence s;
    EXPECT_EQ(s.unserialize(chunk, 0), chunk.Size());
    EXPECT_EQ(eventsOf(s), (std::vector<Ev> { { -8, 0x91, 62, 100 }, { 10, 0x90, 60, 100 }, { 11, 0x80, 60 } }));
}

TEST(SequenceStore, UnusedByteIsIgnored)
{
    IByteChunk chunk = recordOf(1, { { 2, 0x90, 60, 100 } });
    chunk.GetData()[chunk.Size() - 1] = 0xFF;
    Sequence s;
    EXPECT_EQ(s.unserialize(chunk, 0), chunk.Size());
    EXPECT_EQ(eventsOf(s), (std::vector<Ev> { { 2, 0x90, 60, 100 } }));
}

// ---------------------------------------------------------------------------
// Reading chunks that end early or carry impossible counts. The sequence read
// into holds an old event first, so emptying it shows.

struct ReadCase
{
    const char* label;
    IByteChunk chunk;
    int startPos;
    int expected; // the position returned
    int expectedEvents;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class SequenceRead : public testing::TestWithParam<ReadCase>
{
};

TEST_P(SequenceRead, StopsAtTheEndOfTheChunk)
{
    const ReadCase& c = GetParam();
    Sequence s = sequenceOf({ { 0, 0x90, 1, 1 } });
    EXPECT_EQ(s.unserialize(c.chunk, c.startPos), c.expected);
    EXPECT_EQ(s.size(), c.expectedEvents);
}

const std::vector<Ev> kFour = { { 0, 0x90, 60, 100 }, { 2, 0x90, 64, 100 }, { 4, 0x80, 60 }, { 6, 0x80, 64 } };

IByteChunk cutInsideFourthRecord()
{
    IByteChunk chunk = recordOf(4, kFour);
    chunk.Resize(chunk.Size() - 3);
    return chunk;
}

IByteChunk headerCutAt(int size)
{
    IByteChunk chunk = recordOf(0, {});
    chunk.Resize(size);
    return chunk;
}

const ReadCase kReadCases[] = {
    { "AllFourRecords", recordOf(4, kFour, 5), 5, 5 + 28 + 32, 4 },
    { "CountZeroEndsAfterTheHeader", recordOf(0, kFour, 5), 5, 5 + 28, 0 },
    { "NegativeCountReadsAsNone", recordOf(-1, kFour), 0, 28, 0 },
    { "MostNegativeCountReadsAsNone", recordOf(INT32_MIN, kFour), 0, 28, 0 },
    { "CutInsideTheFourthRecord", cutInsideFourthRecord(), 0, -1, 3 },
    { "CountOneMoreThanTheRecords", recordOf(5, kFour), 0, -1, 4 },
    { "HugeCountShortChunk", recordOf(0x7FFFFFFF, kFour), 0, -1, 4 },
    { "HugeCountNoRecords", recordOf(0x7FFFFFFF, {}), 0, -1, 0 },
    { "NegativeStart", recordOf(0, {}, 4), -1, -1, 0 },
    { "StartPastTheEnd", recordOf(0, {}), 29, -1, 0 },
    { "HeaderCutInTheCount", headerCutAt(27), 0, -1, 0 },
    { "EmptyChunk", IByteChunk(), 0, -1, 0 },
};

INSTANTIATE_TEST_SUITE_P(SequenceStore, SequenceRead, testing::ValuesIn(kReadCases), CaseLabel<ReadCase>);

// A count of 2^31 - 1 in front of four records: the storage the sequence keeps
// afterwards must fit the chunk, not the count (16 GB would be reserved, and
// with overcommit nothing else would show it).
TEST(SequenceStore, HugeCountReservesOnlyWhatTheChunkHolds)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const IByteChunk chunk = recordOf(0x7FFFFFFF, kFour);
    const auto heldNow = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    const long long before = heldNow();
    Sequence s;
    EXPECT_EQ(s.unserialize(chunk, 0), -1);
    EXPECT_LT(heldNow() - before, 1 << 20);
#else
    GTEST_SKIP() << "needs glibc's heap statistics";
#endif
}

TEST(SequenceStore, HeaderFieldsReadBeforeAShortfallKeepTheirNewValues)
{
    Sequence s;
    s.setTempo(133.0);
    s.setBarRatio(2.0);
    EXPECT_EQ(s.unserialize(headerCutAt(15), 0), -1); // cut inside the tempo
    EXPECT_EQ(s.getLength(), 768);
    EXPECT_EQ(s.getResolution(), 96);
    EXPECT_EQ(s.getTempo(), 133.0);
    EXPECT_EQ(s.getBarRatio(), 2.0);
}
} // namespace

// ---------------------------------------------------------------------------
// Inserting finds its place by a search and closing notes takes one pass; both
// must match the plain walk over the array, also after appends broke the time
// order. Random events on few times and keys make the ties the rules are
// about.

namespace
{
// The plain walk: the first event later than the time, a note-off moving one
// tick past a note-on of its key at its time.
void referenceInsert(std::vector<Ev>& events, Ev e)
{
    int time = e.time & ~1;
    std::size_t pos = 0;
    for (; pos < events.size() && events[pos].time <= time; ++pos)
        if ((e.status & 0xF0) == 0x80 && events[pos].time == time && (events[pos].status & 0xF0) == 0x90
            && events[pos].data1 == e.data1)
            ++time;
    e.time = time;
    events.insert(events.begin() + static_cast<std::ptrdiff_t>(pos), e);
}

// Closing: each note-on with no note-off of its key after it gets one at the
// length, the search running over the array as it grows.
void referenceClose(std::vector<Ev>& events, int length)
{
    const std::size_t recorded = events.size();
    for (std::size_t i = 0; i < recorded; ++i)
    {
        const Ev on = events[i];
        if ((on.status & 0xF0) != 0x90)
            continue;
        bool closed = false;
        for (std::size_t j = i + 1; j < events.size(); ++j)
            closed = closed || (events[j].status == (0x80 | (on.status & 0x0F)) && events[j].data1 == on.data1);
        if (!closed)
            events.push_back({ length, 0x80 | (on.status & 0x0F), on.data1, 0 });
    }
}
} // namespace

TEST(SequenceStore, SearchedInsertsAndClosingMatchThePlainWalk)
{
    std::uint32_t seed = 12345;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        Sequence sequence;
        std::vector<Ev> expected;
        const int count = 1 + next(60);
        for (int i = 0; i < count; ++i)
        {
            // Only pressed keys are released, so closing keeps every note-off.
            const int channel = next(3);
            const Ev e { next(20), (next(2) == 0 ? 0x90 : 0x80) | channel, 60 + next(3), 100 };
            if (round % 4 == 3 && i == count / 2)
            {
                sequence.append(msgOf({ 0, 0x90 | channel, 60, 100 })); // out of order, at the front's time
                expected.push_back({ 0, 0x90 | channel, 60, 100 });
                sequence.append(msgOf({ 30, 0x90 | channel, 61, 100 })); // then later than everything
                expected.push_back({ 30, 0x90 | channel, 61, 100 });
                sequence.append(msgOf({ 4, 0x90 | channel, 62, 100 }));  // and earlier again
                expected.push_back({ 4, 0x90 | channel, 62, 100 });
            }
            IMidiMsg msg = msgOf(e);
            sequence.insert(msg);
            referenceInsert(expected, e);
        }
        ASSERT_EQ(eventsOf(sequence), expected);

        sequence.setLength(40);
        sequence.finalize();
        // Closing drops note-offs of keys never pressed first.
        std::vector<Ev> kept;
        for (const Ev& e : expected)
        {
            const bool pressed = std::any_of(expected.begin(), expected.end(), [&](const Ev& o) {
                return o.status == (0x90 | (e.status & 0x0F)) && o.data1 == e.data1;
            });
            if ((e.status & 0xF0) != 0x80 || pressed)
                kept.push_back(e);
        }
        referenceClose(kept, 40);
        EXPECT_EQ(eventsOf(sequence), kept);
    }
}

// Reading a stored form gives what inserting its records one by one gives:
// records in the order a sequence stores them (the fast path), in time order
// but with note-offs of a tick before its note-ons (moved ones must pass the
// rest of their tick), in any order, and cut short.
TEST(SequenceStore, ReadingMatchesInsertingEveryRecord)
{
    std::uint32_t seed = 777;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    const int kStatuses[] = { 0x90, 0x80, 0xB0, 0xA0 };
    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Ev> records(static_cast<std::size_t>(next(80)));
        for (Ev& e : records)
            e = { next(12) - 2, kStatuses[next(4)] | next(3), 60 + next(3), next(128) };
        const int order = round % 3;
        if (order == 1)
            std::stable_sort(records.begin(), records.end(),
                             [](const Ev& a, const Ev& b) { return (a.time & ~1) < (b.time & ~1); });
        if (order == 2) // as stored: the sequence the records make
        {
            Sequence stored;
            for (const Ev& e : records)
            {
                IMidiMsg msg = msgOf(e);
                stored.insert(msg);
            }
            records = eventsOf(stored);
        }
        IByteChunk chunk = recordOf(static_cast<std::int32_t>(records.size()), records);
        std::size_t whole = records.size();
        if (round % 5 == 4 && !records.empty())
        {
            chunk.Resize(chunk.Size() - 1 - next(static_cast<int>(records.size()) * Sequence::kEventBytes));
            whole = static_cast<std::size_t>(chunk.Size() - Sequence::kHeaderBytes) / Sequence::kEventBytes;
        }

        std::vector<Ev> expected;
        unsigned flags = 1u << 12; // the old event's channel stays marked
        for (std::size_t i = 0; i < whole; ++i)
        {
            referenceInsert(expected, records[i]);
            flags |= 1u << (records[i].status & 0x0F);
        }
        Sequence read = sequenceOf({ { 0, 0x9C, 1, 1 } });
        EXPECT_EQ(read.unserialize(chunk, 0), whole == records.size() ? chunk.Size() : -1);
        ASSERT_EQ(eventsOf(read), expected);
        EXPECT_EQ(flagsOf(read), flags);
    }
}

// Counts the heap allocations of this test program's thread while on; the
// other tests see plain malloc and free.
namespace
{
thread_local bool countingAllocations = false;
int allocationsCounted = 0;

void* counted(std::size_t size)
{
    if (countingAllocations)
        ++allocationsCounted;
    return std::malloc(size != 0 ? size : 1);
}

int allocationsWhile(const std::function<void()>& work)
{
    allocationsCounted = 0;
    countingAllocations = true;
    work();
    countingAllocations = false;
    return allocationsCounted;
}
} // namespace

void* operator new(std::size_t size)
{
    if (void* p = counted(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

// A program change on the audio thread reloads a preset's sequences into
// storage they already have: in time order or not, nothing is allocated
// (a buffered sort would be).
TEST(SequenceStore, ReadingIntoStorageAlreadyThereAllocatesNothing)
{
    for (const bool ascending : { true, false })
    {
        SCOPED_TRACE(ascending ? "in time order" : "out of order");
        std::vector<Ev> records;
        for (int i = 0; i < 3000; ++i)
        {
            const int time = 2 * (ascending ? i / 3 : 1000 - i / 3);
            records.push_back({ time, i % 2 == 0 ? 0x90 : 0x80, 60 + i % 5, 100 });
        }
        const IByteChunk chunk = recordOf(static_cast<std::int32_t>(records.size()), records);
        Sequence s;
        EXPECT_GT(allocationsWhile([&] { s.unserialize(chunk, 0); }), 0) << "the first load needs storage";
        EXPECT_EQ(allocationsWhile([&] { EXPECT_EQ(s.unserialize(chunk, 0), chunk.Size()); }), 0);
        EXPECT_EQ(s.size(), 3000);
    }
}
