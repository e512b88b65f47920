// Sequences as Standard MIDI Files: the bytes the export writes, what the
// import makes of files (running status, tempo, time signature, skipped
// channels), round trips, and files refused without touching the sequence.
// Fixtures are written out byte by byte.

#include "instrument/midifile.h"
#include "instrument/velmora.h"

#include "tests/temp_folder.h"
#include "tests/test_midi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes header(int format, int tracks, int division, int length = 6)
{
    Bytes out { 'M', 'T', 'h', 'd', 0, 0, 0, static_cast<std::uint8_t>(length) };
    writeWord(out, static_cast<std::uint32_t>(format));
    writeWord(out, static_cast<std::uint32_t>(tracks));
    writeWord(out, static_cast<std::uint32_t>(division));
    out.resize(8 + static_cast<std::size_t>(length));
    return out;
}

Bytes midiFile(Bytes head, std::initializer_list<Bytes> trackBodies)
{
    for (const Bytes& body : trackBodies)
        midifile::appendChunk(head, "MTrk", body);
    return head;
}

Bytes bytesOf(std::initializer_list<const char*> texts, Bytes tail = {})
{
    Bytes out;
    for (const char* text : texts)
        out.insert(out.end(), text, text + std::char_traits<char>::length(text));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

struct Ev
{
    int time, status, data1, data2;
    bool operator==(const Ev& o) const
    {
        return time == o.time && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

void PrintTo(const Ev& e, std::ostream* os)
{
    *os << "{" << e.time << ", 0x" << std::hex << e.status << std::dec << ", " << e.data1 << ", " << e.data2 << "}";
}

std::vector<Ev> eventsOf(const Sequence& s)
{
    std::vector<Ev> out;
    for (int i = 0; i < s.size(); ++i)
        out.push_back({ s.at(i).mOffset, s.at(i).mStatus, s.at(i).mData1, s.at(i).mData2 });
    return out;
}

Sequence inserted(const std::vector<Ev>& events, int length, int resolution = 192)
{
    Sequence s;
    for (const Ev& e : events)
    {
        IMidiMsg m = midiMessage(e.time, e.status, e.data1, e.data2);
        s.insert(m);
    }
    s.setLength(length);
    s.setResolution(resolution);
    return s;
}

Bytes exported(const Sequence& s, bool type1)
{
    Bytes bytes;
    EXPECT_TRUE(Velmora::writeMidiFile(s, type1, bytes));
    return bytes;
}

Sequence imported(const Bytes& bytes)
{
    Sequence s;
    EXPECT_TRUE(Velmora::readMidiFile(bytes, s));
    return s;
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

const Bytes kEndOfTrack = { 0x00, 0xFF, 0x2F, 0x00 };
} // namespace

// ---------------------------------------------------------------------------
// Variable-length numbers and words.

struct VarLenCase
{
    Bytes bytes;
    int value;
    bool writes; // the writer gives these bytes for the value
};

class MidiVarLen : public testing::TestWithParam<VarLenCase>
{
};

TEST_P(MidiVarLen, ReadsAndWrites)
{
    const VarLenCase& c = GetParam();
    midifile::ByteReader in(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(readVarLen(in), c.value);
    if (!c.writes)
        return;
    EXPECT_FALSE(in.failed());
    Bytes out;
    writeVarLen(out, static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(out, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(MidiFile, MidiVarLen,
                         testing::Values(VarLenCase { { 0x00 }, 0, true }, VarLenCase { { 0x7F }, 127, true },
                                         VarLenCase { { 0x81, 0x00 }, 128, true },
                                         VarLenCase { { 0x86, 0x00 }, 768, true },
                                         VarLenCase { { 0xC0, 0x80, 0x00 }, 0x100000, true },
                                         VarLenCase { { 0xFF, 0xFF, 0xFF, 0x7F }, 0x0FFFFFFF, true },
                                         // A fourth byte with bit 7 set, and a number cut short.
                                         VarLenCase { { 0x81, 0x80, 0x80, 0x80, 0x00 }, 0, false },
                                         VarLenCase { { 0x81 }, 0, false }, VarLenCase { {}, 0, false }));

TEST(MidiFile, WritersClampAndTakeTheLowWord)
{
    Bytes out;
    writeVarLen(out, 0xFFFFFFFF);
    writeWord(out, 0x12345678);
    EXPECT_EQ(out, (Bytes { 0xFF, 0xFF, 0xFF, 0x7F, 0x56, 0x78 }));
}

// ---------------------------------------------------------------------------
// The bytes of an export.

TEST(MidiFile, EmptySequenceIsA26ByteType0File)
{
    Sequence empty;
    empty.setResolution(0); // read as 192
    const Bytes expected = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x00, 0xC0,
        'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00,
    };
    EXPECT_EQ(exported(empty, false), expected);
}

TEST(MidiFile, Type1HasSixNamedTracksEndingAtTheLength)
{
    // Track 2 holds a note; the end of every track stands at tick 768.
    const Sequence s = inserted({ { 0, 0x91, 60, 100 }, { 96, 0x81, 60, 0 } }, 768, 96);
    Bytes expected = header(1, 6, 96);
    for (int t = 1; t <= 6; ++t)
    {
        Bytes body = { 0x00, 0xFF, 0x03, 0x07, 'T', 'r', 'a', 'c', 'k', ' ', static_cast<std::uint8_t>('0' + t) };
        if (t == 2)
            body.insert(body.end(), { 0x00, 0x91, 60, 100, 0x60, 0x81, 60, 0, 0x85, 0x20 }); // 672 to the end
        else
            body.insert(body.end(), { 0x86, 0x00 }); // 768
        body.insert(body.end(), { 0xFF, 0x2F, 0x00 });
        midifile::appendChunk(expected, "MTrk", body);
    }
    EXPECT_EQ(exported(s, true), expected);
}

TEST(MidiFile, EventsAreWrittenInTimeOrder)
{
    // A recording stopped below its last events: finalize appended the
    // closing note-off at the length behind a later event. The end of the
    // track cannot come before the last event.
    Sequence s = inserted({ { 0, 0x90, 60, 100 }, { 200, 0x90, 64, 100 }, { 210, 0x80, 64, 0 } }, 0);
    s.setLength(192);
    s.finalize();
    ASSERT_EQ(s.at(3).mOffset, 192);
    const Bytes body = { 0x00, 0x90, 60, 100, 0x81, 0x40, 0x80, 60, 0, 0x08, 0x90, 64, 100, 0x0A, 0x80, 64, 0,
                         0x00, 0xFF, 0x2F, 0x00 };
    EXPECT_EQ(exported(s, false), midiFile(header(0, 1, 192), { body }));
}

TEST(MidiFile, OnlyWhatAFileCanHoldIsWritten)
{
    // Controllers and program changes keep their data bytes; a byte that is
    // no channel status, a time before 0 and bit 7 in data cannot be written.
    Sequence s;
    for (const Ev& e : std::vector<Ev> { { -2, 0x90, 1, 1 }, { 0, 0xC2, 5, 9 }, { 0, 0xFF, 0x2F, 0 },
                                         { 0, 0x12, 3, 4 }, { 2, 0xB0, 0x87, 0x90 } })
        s.append(midiMessage(e.time, e.status, e.data1, e.data2));
    const Bytes body = { 0x00, 0xC2, 5, 0x02, 0xB0, 0x07, 0x10, 0x00, 0xFF, 0x2F, 0x00 };
    EXPECT_EQ(exported(s, false), midiFile(header(0, 1, 192), { body }));

    // A resolution whose division word would read as a time code.
    Sequence fine = inserted({}, 0, 0x8000);
    Bytes bytes;
    EXPECT_FALSE(Velmora::writeMidiFile(fine, false, bytes));
}

// ---------------------------------------------------------------------------
// Round trips: the events as inserting them stores them, the length and the
// resolution.

TEST(MidiFile, RoundTripsType0AndType1)
{
    const std::vector<Ev> events = {
        { 0, 0x90, 60, 100 }, { 0, 0x92, 67, 90 },  { 0, 0x80, 60, 0 }, // moved to tick 1
        { 48, 0x95, 72, 1 },  { 96, 0x82, 67, 64 }, { 144, 0x90, 62, 0 }, { 200, 0x85, 72, 0 },
    };
    for (const bool type1 : { false, true })
    {
        SCOPED_TRACE(type1 ? "type 1" : "type 0");
        Sequence original = inserted(events, 384, 96);
        original.append(midiMessage(384, 0x80, 62, 0)); // a closing note-off at the length
        const Sequence back = imported(exported(original, type1));
        EXPECT_EQ(back.getLength(), 384);
        EXPECT_EQ(back.getResolution(), 96);
        if (type1) // tracks one after the other: ties in track order
            EXPECT_EQ(eventsOf(back), (std::vector<Ev> { { 0, 0x90, 60, 100 },
                                                         { 0, 0x92, 67, 90 },
                                                         { 1, 0x80, 60, 0 },
                                                         { 48, 0x95, 72, 1 },
                                                         { 96, 0x82, 67, 64 },
                                                         { 144, 0x90, 62, 0 },
                                                         { 200, 0x85, 72, 0 },
                                                         { 384, 0x80, 62, 0 } }));
        else
            EXPECT_EQ(eventsOf(back), eventsOf(original));
        for (int ch = 0; ch < Sequence::kNumChannels; ++ch)
            EXPECT_EQ(back.isChannelUsed(ch), ch == 0 || ch == 2 || ch == 5) << ch;
    }
}

// ---------------------------------------------------------------------------
// What the import makes of files from elsewhere.

TEST(MidiFile, ImportReadsRunningStatusAndKeepsOnlyTrackNotes)
{
    const Bytes body = {
        0x00, 0xFF, 0x03, 0x02, 'h', 'i',   // a name: skipped
        0x00, 0x90, 0x3C, 0x64,             // channel 1, track 1
        0x10, 0x3E, 0x64,                   // running status
        0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7, // SysEx between: the running status survives
        0x10, 0x3C, 0x00,                   // a note-on of velocity 0 stays one
        0x00, 0x96, 0x40, 0x64,             // channel 7: skipped with its data
        0x00, 0xC0, 0x05,                   // program change: one data byte
        0x00, 0xB0, 0x07, 0x64,             // controller: skipped
        0x00, 0xE5, 0x00, 0x40,             // pitch bend on track 6: skipped
        0x00, 0x85, 0x3E, 0x00,             // note-off on track 6
        0x10, 0x3F, 0x01,                   // running status after all that: note-off
        0x00, 0xFF, 0x2F, 0x00,
    };
    const Sequence s = imported(midiFile(header(0, 1, 96), { body }));
    EXPECT_EQ(eventsOf(s), (std::vector<Ev> { { 0, 0x90, 0x3C, 0x64 },
                                              { 16, 0x90, 0x3E, 0x64 },
                                              { 32, 0x90, 0x3C, 0x00 },
                                              { 32, 0x85, 0x3E, 0x00 },
                                              { 48, 0x85, 0x3F, 0x01 } }));
    EXPECT_EQ(s.getLength(), 48);
    EXPECT_EQ(s.getResolution(), 96);
    EXPECT_FALSE(s.isChannelUsed(6));
}

TEST(MidiFile, TimeSignatureRoundsTheLengthUpToTheNextBar)
{
    // 3/4 at 96 ticks per quarter: bars of 288 ticks. The last event at tick
    // 1152 (four bars) with the end marker on it gives five bars. Tempo
    // 0x07A120 microseconds per quarter is 120 beats per minute.
    const Bytes conductor = { 0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                              0x00, 0xFF, 0x2F, 0x00 };
    const Bytes notes = { 0x00, 0x90, 60, 100, 0x89, 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00 };
    Sequence s;
    s.setTempo(90.0);
    ASSERT_TRUE(Velmora::readMidiFile(midiFile(header(1, 2, 96), { conductor, notes }), s));
    EXPECT_EQ(s.getLength(), 1440);
    EXPECT_DOUBLE_EQ(s.getBarRatio(), 0.75);
    EXPECT_DOUBLE_EQ(s.getTempo(), 120.0);

    // The denominator is a power of two: 2/2 is a whole note, 6/8 three quarters.
    for (const auto& [numerator, power, bar] : { std::tuple { 2, 1, 384 }, std::tuple { 6, 3, 288 } })
    {
        const Bytes signature = { 0x00, 0xFF, 0x58, 0x04, static_cast<std::uint8_t>(numerator),
                                  static_cast<std::uint8_t>(power), 24, 8, 0x81, 0x00, 0xFF, 0x2F, 0x00 };
        EXPECT_EQ(imported(midiFile(header(0, 1, 96), { signature })).getLength(), bar) << numerator;
    }
}

TEST(MidiFile, TracksEndAtTheLatestEndMarker)
{
    // Length from the longest track, whatever order the tracks come in; a
    // track without an end marker ends at its last event; other chunks are
    // passed over.
    const Bytes longTrack = { 0x00, 0x90, 60, 1, 0x83, 0x00, 0xFF, 0x2F, 0x00 }; // 384
    const Bytes shortTrack = { 0x00, 0x91, 61, 1, 0x60, 0x81, 61, 0 };            // 96, no marker
    Bytes file = header(1, 2, 96);
    midifile::appendChunk(file, "XYZW", { 1, 2, 3 });
    midifile::appendChunk(file, "MTrk", longTrack);
    midifile::appendChunk(file, "MTrk", shortTrack);
    EXPECT_EQ(imported(file).getLength(), 384);
}

// ---------------------------------------------------------------------------
// Through the instrument: files on disk, the sequence replaced whole, and
// refused files that leave everything as it was.

class MidiFileInstrument : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.made()); }

    TempFolder folder;
    Velmora synth;
};

TEST_F(MidiFileInstrument, ExportAndImportThroughFiles)
{
    IMidiMsg on = midiMessage(10, 0x93, 64, 100), off = midiMessage(100, 0x83, 64, 0);
    Sequence& b = synth.getSequenceB();
    b.insert(on);
    b.insert(off);
    b.setLength(192);
    b.setTempo(133.0);
    const std::string path = folder.path("b.mid");
    ASSERT_TRUE(synth.exportMidiFile(path, true, true));

    IMidiMsg old = midiMessage(0, 0x90, 50, 1);
    synth.getSequenceA().insert(old);
    synth.getSequenceA().setTempo(99.0);
    synth.setParamValue(Velmora::kMode, Velmora::kModeSequenceA);
    ASSERT_EQ(synth.getVelmoraMode(), Velmora::kModeSequenceA);
    synth.setParamValue(Velmora::kSeqAPrg + 2, 7);
    ASSERT_TRUE(synth.importMidiFile(path, false));
    const Sequence& a = synth.getSequenceA();
    EXPECT_EQ(eventsOf(a), (std::vector<Ev> { { 10, 0x93, 64, 100 }, { 100, 0x83, 64, 0 } }));
    EXPECT_EQ(a.getLength(), 192);
    EXPECT_EQ(a.getTempo(), 99.0) << "no tempo in the file: the sequence keeps its own";
    EXPECT_EQ(synth.getVelmoraMode(), Velmora::kModeNormal);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        EXPECT_EQ(synth.GetParam(Velmora::kSeqAPrg + t)->Value(), 100.0) << t;

    EXPECT_FALSE(synth.exportMidiFile("", false, false));
    EXPECT_FALSE(synth.exportMidiFile(folder.path("no/such/folder.mid"), false, false));
    EXPECT_FALSE(synth.importMidiFile("", false));
    EXPECT_FALSE(synth.importMidiFile(folder.path("missing.mid"), false));
}

struct RefusedFile
{
    const char* label;
    Bytes bytes;
};

void PrintTo(const RefusedFile& c, std::ostream* os) { *os << c.label; }

class MidiFileRefused : public MidiFileInstrument, public testing::WithParamInterface<RefusedFile>
{
};

TEST_P(MidiFileRefused, LeavesTheSequenceAsItWas)
{
    Sequence& a = synth.getSequenceA();
    IMidiMsg on = midiMessage(0, 0x90, 60, 100);
    a.insert(on);
    a.setLength(96);
    a.setResolution(48);
    synth.setParamValue(Velmora::kMode, Velmora::kModeSequenceA);
    ASSERT_EQ(synth.getVelmoraMode(), Velmora::kModeSequenceA);
    const std::string path = folder.path("refused.mid");
    ASSERT_TRUE(writeFile(path, GetParam().bytes));

    EXPECT_FALSE(synth.importMidiFile(path, false));
    EXPECT_EQ(eventsOf(a), (std::vector<Ev> { { 0, 0x90, 60, 100 } }));
    EXPECT_EQ(a.getLength(), 96);
    EXPECT_EQ(a.getResolution(), 48);
    EXPECT_EQ(synth.getVelmoraMode(), Velmora::kModeSequenceA);
}

const Bytes kNote = { 0x00, 0x90, 60, 100 };

Bytes withBody(Bytes body)
{
    return midiFile(header(0, 1, 96), { body });
}

Bytes cut(Bytes bytes, std::size_t drop)
{
    bytes.resize(bytes.size() - drop);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    MidiFile, MidiFileRefused,
    testing::Values(
        RefusedFile { "Empty", {} }, RefusedFile { "NotMThd", bytesOf({ "RIFF" }, header(0, 1, 96)) },
        RefusedFile { "Format2", midiFile(header(2, 1, 96), { kEndOfTrack }) },
        RefusedFile { "Format3", midiFile(header(3, 1, 96), { kEndOfTrack }) },
        RefusedFile { "NoTracks", header(1, 0, 96) },
        RefusedFile { "DivisionZero", midiFile(header(0, 1, 0), { kEndOfTrack }) },
        RefusedFile { "TimeCodeDivision", midiFile(header(0, 1, 0xE728), { kEndOfTrack }) },
        RefusedFile { "HeaderLength8", midiFile(header(0, 1, 96, 8), { kEndOfTrack }) },
        RefusedFile { "HeaderCut", cut(header(0, 1, 96), 1) },
        RefusedFile { "TrackMissing", midiFile(header(1, 2, 96), { kEndOfTrack }) },
        RefusedFile { "TrackChunkCut", cut(withBody({ 0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00 }), 1) },
        RefusedFile { "EventCut", withBody({ 0x00, 0x90, 60 }) },
        RefusedFile { "DataWithoutStatus", withBody({ 0x00, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00 }) },
        RefusedFile { "FiveByteDelta", withBody({ 0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100 }) },
        RefusedFile { "StatusInData", withBody({ 0x00, 0x90, 60, 0x90 }) },
        RefusedFile { "RealTimeStatus", withBody({ 0x00, 0xF8, 0x00, 0xFF, 0x2F, 0x00 }) },
        RefusedFile { "MetaPastTheTrack", withBody({ 0x00, 0xFF, 0x01, 0x40, 'x' }) },
        // Times beyond what a sequence counts: 9 x 0x0FFFFFFF ticks.
        RefusedFile { "TimeBeyondASequence", [] {
                         Bytes body;
                         for (int i = 0; i < 9; ++i)
                             body.insert(body.end(), { 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100 });
                         return withBody(body);
                     }() }),
    [](const testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.label); });
