// Standard MIDI File reading for the tools: times along the tempo map,
// running status, the merge of tracks, and hostile files that must fail
// cleanly. Fixtures are written out byte by byte.

#include "tools/smf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>


namespace
{
using Bytes = std::vector<std::uint8_t>;

// Builds the 14-byte MThd chunk: declared length 6, then format, track count and division, each
// big-endian 16-bit. Only the low byte of the format is kept. The two division bytes are passed
// raw so that a case can give a ticks-per-quarter value, a frame form with the high bit set, or
// zero.
Bytes header(int format, int tracks, std::uint8_t divisionHigh, std::uint8_t divisionLow)
{
    return { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format),
             static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks), divisionHigh,
             divisionLow };
}

// Wraps a body as a chunk: the four id characters, the body size as a 32-bit big-endian number,
// then the body. For a 3-byte body the size bytes are 0, 0, 0, 3. The id must have at least four
// characters.
Bytes chunk(const char* id, const Bytes& body)
{
    const auto n = static_cast<std::uint32_t>(body.size());
    Bytes out { static_cast<std::uint8_t>(id[0]), static_cast<std::uint8_t>(id[1]),
                static_cast<std::uint8_t>(id[2]), static_cast<std::uint8_t>(id[3]),
                static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n) };
    for (const std::uint8_t b : body)
        out.push_back(b);
    return out;
}

// Appends one MTrk chunk per body, in the order given, to a header taken by value. The track count
// in the header is not checked against the bodies, so cases can declare more tracks than the file
// holds.
Bytes midiFile(Bytes head, std::initializer_list<Bytes> trackBodies)
{
    for (const auto& body : trackBodies)
    {
        const Bytes track = chunk("MTrk", body);
        head.insert(head.end(), track.begin(), track.end());
    }
    return head;
}

// Compares only track, status and the two data bytes; times and sizes are checked separately where
// they matter.
struct Seen
{
    std::uint16_t track;
    std::uint8_t status, data1, data2;
    bool operator==(const Seen& o) const
    {
        return track == o.track && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    // Status and data go out in hex so a failure prints 90 rather than 144; std::dec restores the
    // stream afterwards.
    return os << "{track " << s.track << ", " << std::hex << int(s.status) << " " << int(s.data1) << " "
              << int(s.data2) << std::dec << "}";
}

// Keeps the reader's event order, so comparing these lists also checks the order of the merge.
std::vector<Seen> seen(const smf::Song& song)
{
    std::vector<Seen> out;
    for (const auto& e : song.events)
        out.push_back({ e.track, e.status, e.data1, e.data2 });
    return out;
}

// Uses EXPECT rather than ASSERT, so the test goes on with whatever song the reader filled; the
// reader's error text is appended to the failure message.
smf::Song readOk(const Bytes& bytes)
{
    smf::Song song;
    std::string error;
    EXPECT_TRUE(smf::read(bytes, song, error)) << error;
    return song;
}
} // namespace

// Worked time: 96 ticks at 96 per quarter is one quarter, and at 120 BPM (500 000 us per quarter)
// that is 0.5 s. As the expected list shows, the running-status note with velocity 0 is kept as
// 0x90 and not turned into a note off.
TEST(SmfRead, ReadsASmallType0FileWithRunningStatus)
{
    // 33 bytes: a note on middle C and its end as a running-status note on
    // with velocity 0 one quarter later (96 ticks), at the default 120 BPM.
    const Bytes bytes = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 11,
        0x00, 0x90, 0x3C, 0x64,
        0x60, 0x3C, 0x00,
        0x00, 0xFF, 0x2F, 0x00,
    };
    // 14 header bytes, 8 chunk-header bytes and an 11-byte body.
    ASSERT_EQ(bytes.size(), 33u);
    const smf::Song song = readOk(bytes);
    EXPECT_EQ(song.format, 0);
    EXPECT_EQ(song.numTracks, 1);
    EXPECT_EQ(song.division, 96);
    ASSERT_EQ(song.events.size(), 2u);
    EXPECT_EQ(seen(song), (std::vector<Seen> { { 0, 0x90, 0x3C, 0x64 }, { 0, 0x90, 0x3C, 0x00 } }));
    EXPECT_DOUBLE_EQ(song.events[0].seconds, 0.0);
    EXPECT_DOUBLE_EQ(song.events[1].seconds, 0.5);
    EXPECT_DOUBLE_EQ(song.lengthSeconds, 0.5);
}

TEST(SmfRead, KeepsPlayedChannelMessagesAndSkipsTheRest)
{
    // The expected list below shows that both pressure messages, the SysEx event and the meta
    // events are dropped, while running status persists across them. The program change is stored
    // with a second data byte of 0.
    const Bytes track = {
        0x00, 0x91, 0x40, 0x50,             // note on
        0x00, 0x42, 0x51,                   // note on, running status
        0x00, 0xA1, 0x40, 0x10,             // polyphonic pressure: skipped
        0x00, 0xD1, 0x20,                   // channel pressure, one data byte: skipped
        0x00, 0xC1, 0x05,                   // program change, one data byte
        0x00, 0x06,                         // program change, running status
        0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7, // SysEx: skipped
        0x00, 0xFF, 0x01, 0x02, 'h', 'i',   // text meta event: skipped
        0x00, 0xB1, 0x01, 0x40,             // controller 1
        0x00, 0xE1, 0x00, 0x40,             // pitch bend centre
        0x00, 0xFF, 0x7F, 0x00,             // empty meta event of type 0x7F
        0x00, 0x7F, 0x7F,                   // pitch bend, running status across meta events
        0x00, 0x81, 0x40, 0x00,             // note off
        0x00, 0xFF, 0x2F, 0x00,
    };
    const smf::Song song = readOk(midiFile(header(0, 1, 0, 96), { track }));
    EXPECT_EQ(seen(song), (std::vector<Seen> {
                              { 0, 0x91, 0x40, 0x50 },
                              { 0, 0x91, 0x42, 0x51 },
                              { 0, 0xC1, 0x05, 0 },
                              { 0, 0xC1, 0x06, 0 },
                              { 0, 0xB1, 0x01, 0x40 },
                              { 0, 0xE1, 0x00, 0x40 },
                              { 0, 0xE1, 0x7F, 0x7F },
                              { 0, 0x81, 0x40, 0x00 },
                          }));
    ASSERT_EQ(song.events.size(), 8u);
    // size is the message length in bytes: 2 for a program change, 3 for a controller.
    EXPECT_EQ(song.events[2].size, 2);
    EXPECT_EQ(song.events[4].size, 3);
}

TEST(SmfRead, FollowsTempoChangesFromEveryTrack)
{
    // 96 ticks per quarter. Track 1 sets 60 BPM at 0 and, ignored, a tempo
    // of 0; track 2 sets 120 BPM at tick 192 between its own notes.
    const Bytes conductor = {
        0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, // 1 000 000 us per quarter
        0x60, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, // tick 96: tempo 0
        0x00, 0xFF, 0x2F, 0x00,
    };
    const Bytes notes = {
        0x60, 0x90, 0x3C, 0x64,                   // tick 96: 1.0 s
        0x60, 0x80, 0x3C, 0x00,                   // tick 192: 2.0 s
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, // tick 192: 500 000 us per quarter
        0x00, 0x90, 0x3E, 0x64,                   // tick 192, after the change: 2.0 s
        0x60, 0x80, 0x3E, 0x00,                   // tick 288: 2.5 s
        0x81, 0x40, 0xFF, 0x2F, 0x00,             // end at tick 480: 3.5 s
    };
    const smf::Song song = readOk(midiFile(header(1, 2, 0, 96), { conductor, notes }));
    // Only the four channel messages become events; tempo and end metas do not.
    ASSERT_EQ(song.events.size(), 4u);
    const double expected[] = { 1.0, 2.0, 2.0, 2.5 };
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(song.events[i].seconds, expected[i]) << "event " << i;
    EXPECT_DOUBLE_EQ(song.lengthSeconds, 3.5);
}

// high and low are the division bytes. framesPerSecond is 0 for a ticks-per-quarter division.
struct DivisionCase
{
    const char* name;
    std::uint8_t high, low;
    std::uint8_t delta[2]; // tick of the note, as a two-byte variable-length number
    double seconds;
    double framesPerSecond;
};

class SmfDivision : public testing::TestWithParam<DivisionCase>
{
};

TEST_P(SmfDivision, GivesSecondsOfEachTimeBase)
{
    // The same track goes through each division. The 60 BPM tempo changes only the first case; the
    // tolerance allows for 1.001 s not being exact in binary.
    const DivisionCase& c = GetParam();
    // A tempo of 60 BPM applies to tempo-based files only.
    const Bytes track = {
        0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
        c.delta[0], c.delta[1], 0x90, 0x3C, 0x64,
        0x00, 0xFF, 0x2F, 0x00,
    };
    const smf::Song song = readOk(midiFile(header(0, 1, c.high, c.low), { track }));
    ASSERT_EQ(song.events.size(), 1u);
    EXPECT_NEAR(song.events[0].seconds, c.seconds, 1e-12);
    EXPECT_NEAR(song.lengthSeconds, c.seconds, 1e-12);
    EXPECT_DOUBLE_EQ(song.smpteFramesPerSecond, c.framesPerSecond);
}

// Worked cases: 240 / 480 quarters at 1 s = 0.5; 500 / (25 × 40) = 0.5; 1200 / (30 × 80) = 0.5;
// 300 / (30000/1001 × 10) = 1.001. The name lambda makes each case report under its own name.
INSTANTIATE_TEST_SUITE_P(
    TimeBases, SmfDivision,
    testing::Values(
        // 480 ticks per quarter, 240 ticks at 60 BPM.
        DivisionCase { "ticksPerQuarter", 0x01, 0xE0, { 0x81, 0x70 }, 0.5, 0.0 },
        // 25 frames of 40 ticks: 1000 ticks a second, 500 ticks.
        DivisionCase { "frames25", 0xE7, 40, { 0x83, 0x74 }, 0.5, 25.0 },
        // 30 frames of 80 ticks, 1200 ticks.
        DivisionCase { "frames30", 0xE2, 80, { 0x89, 0x30 }, 0.5, 30.0 },
        // 29.97 frames of 10 ticks, 300 ticks: 1.001 s.
        DivisionCase { "frames2997", 0xE3, 10, { 0x82, 0x2C }, 1.001, 30000.0 / 1001.0 }),
    [](const testing::TestParamInfo<DivisionCase>& info) { return std::string(info.param.name); });

// Expected order: tick 0 gives track 0 then track 1's two events in file order, tick 5 gives track
// 1, and tick 10 gives tracks 0, 1 and 2.
TEST(SmfRead, MergesTracksInTimeThenTrackThenFileOrder)
{
    const Bytes first = {
        0x00, 0x90, 0x01, 0x01, // tick 0
        0x0A, 0x90, 0x02, 0x01, // tick 10
        0x00, 0xFF, 0x2F, 0x00,
    };
    const Bytes second = {
        0x00, 0x90, 0x03, 0x01, // tick 0
        0x00, 0x80, 0x04, 0x00, // tick 0
        0x05, 0x90, 0x05, 0x01, // tick 5
        0x05, 0x80, 0x06, 0x00, // tick 10
        0x00, 0xFF, 0x2F, 0x00,
    };
    const Bytes third = {
        0x0A, 0xB0, 0x07, 0x01, // tick 10
        0x00, 0xFF, 0x2F, 0x00,
    };
    const smf::Song song = readOk(midiFile(header(1, 3, 0, 96), { first, second, third }));
    EXPECT_EQ(seen(song), (std::vector<Seen> {
                              { 0, 0x90, 0x01, 0x01 },
                              { 1, 0x90, 0x03, 0x01 },
                              { 1, 0x80, 0x04, 0x00 },
                              { 1, 0x90, 0x05, 0x01 },
                              { 0, 0x90, 0x02, 0x01 },
                              { 1, 0x80, 0x06, 0x00 },
                              { 2, 0xB0, 0x07, 0x01 },
                          }));

    // Enough events on one tick that an unstable sort would reorder them.
    const auto crowdTrack = [](std::uint8_t first) {
        // Twenty notes on tick 0: one with an explicit status, then nineteen in running status,
        // with keys numbered from first.
        Bytes body = { 0x00, 0x90, first, 0x40 };
        for (int n = first + 1; n < first + 20; ++n)
            body.insert(body.end(), { 0x00, static_cast<std::uint8_t>(n), 0x40 }); // running status
        body.insert(body.end(), { 0x00, 0xFF, 0x2F, 0x00 });
        return body;
    };
    // Keys 0 to 19 in track 0 and 20 to 39 in track 1, so data1 equals the index only if the merge
    // is stable and puts track 0 first.
    const smf::Song crowd = readOk(midiFile(header(1, 2, 0, 96), { crowdTrack(0), crowdTrack(20) }));
    ASSERT_EQ(crowd.events.size(), 40u);
    for (std::uint8_t n = 0; n < 40; ++n)
        EXPECT_EQ(crowd.events[n].data1, n);
}

// The header's two extra bytes, the XFIh chunk and the bytes after the first track's end marker
// must all be skipped. Track 0 ends at tick 96 (0.5 s) and track 1's last event is at tick 192
// (1.0 s), so the later one gives the length.
TEST(SmfRead, EndsAtTheLatestTrackEndAndSkipsWhatNoTrackHolds)
{
    // An unknown chunk between the tracks, bytes behind an end marker, a
    // track with no end marker (it ends at its last event) and a longer
    // header chunk are all read past.
    Bytes bytes = { 'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 2, 0, 96, 0xAB, 0xCD };
    const Bytes alien = chunk("XFIh", { 1, 2, 3 });
    const Bytes first = chunk("MTrk", { 0x00, 0x90, 0x3C, 0x64, 0x60, 0xFF, 0x2F, 0x00, 0x90, 0x3D });
    const Bytes second = chunk("MTrk", { 0x81, 0x40, 0x80, 0x3C, 0x00 }); // tick 192, no end marker
    for (const Bytes* part : { &alien, &first, &second })
        bytes.insert(bytes.end(), part->begin(), part->end());
    const smf::Song song = readOk(bytes);
    ASSERT_EQ(song.events.size(), 2u);
    EXPECT_DOUBLE_EQ(song.events[1].seconds, 1.0);
    EXPECT_DOUBLE_EQ(song.lengthSeconds, 1.0);

    // The end marker alone sets the length.
    const smf::Song late =
        readOk(midiFile(header(0, 1, 0, 96), { { 0x00, 0x90, 0x3C, 0x64, 0x83, 0x00, 0xFF, 0x2F, 0x00 } }));
    EXPECT_DOUBLE_EQ(late.lengthSeconds, 2.0);
}

// says only needs to appear somewhere in the error text.
struct BadFile
{
    const char* name;
    Bytes bytes;
    const char* says; // part of the error text
};

class SmfBadFile : public testing::TestWithParam<BadFile>
{
};

TEST_P(SmfBadFile, FailsWithAOneLineReason)
{
    const BadFile& c = GetParam();
    smf::Song song;
    // Prefilled events show that a failed read empties the song rather than leaving old contents.
    song.events.resize(3); // must not survive a failed read
    std::string error;
    EXPECT_FALSE(smf::read(c.bytes, song, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << "error: " << error;
    // The reason must be a single line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(song.events.empty());
}

namespace
{
// A type 0 file around one track body.
Bytes oneTrack(const Bytes& body)
{
    // Always declares format 0, one track and 96 ticks per quarter.
    return midiFile(header(0, 1, 0, 96), { body });
}
} // namespace

// Each expected text names the fault. Numbers appear in decimal, such as the 0x7FFFFFFF track size
// as 2147483647 and 65535 declared tracks against one present. With a chunk header of three bytes,
// no track is read at all.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SmfBadFile,
    testing::Values(
        BadFile { "empty", {}, "empty" },
        BadFile { "riff", { 'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D' }, "MThd" },
        BadFile { "shortHeader", { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0 }, "header chunk" },
        BadFile { "tinyHeader", { 'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0 }, "6 expected" },
        BadFile { "type2", midiFile(header(2, 1, 0, 96), { { 0x00, 0xFF, 0x2F, 0x00 } }), "type 2" },
        BadFile { "type7", midiFile(header(7, 1, 0, 96), { { 0x00, 0xFF, 0x2F, 0x00 } }), "type 7" },
        BadFile { "noTracks", header(1, 0, 0, 96), "no tracks" },
        BadFile { "type0TwoTracks", midiFile(header(0, 2, 0, 96), { { 0, 0xFF, 0x2F, 0 }, { 0, 0xFF, 0x2F, 0 } }),
                  "type 0" },
        BadFile { "zeroDivision", midiFile(header(0, 1, 0, 0), { { 0x00, 0xFF, 0x2F, 0x00 } }), "division of 0" },
        BadFile { "frameRate", midiFile(header(0, 1, 0xE0, 10), { { 0x00, 0xFF, 0x2F, 0x00 } }), "frame rate" },
        BadFile { "zeroTicksPerFrame", midiFile(header(0, 1, 0xE7, 0), { { 0x00, 0xFF, 0x2F, 0x00 } }),
                  "0 ticks per frame" },
        BadFile { "hugeTrackCount", midiFile(header(1, 0xFFFF, 0, 96), { { 0x00, 0xFF, 0x2F, 0x00 } }),
                  "after 1 of 65535 tracks" },
        BadFile { "trackPastEnd", [] {
                      // Built by hand because chunk would write the true body size, not an
                      // oversized one.
                      Bytes b = header(0, 1, 0, 96);
                      b.insert(b.end(), { 'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x90 });
                      return b;
                  }(),
                  "claims 2147483647 bytes" },
        BadFile { "chunkHeaderCut", [] {
                      // A chunk header of only three bytes, too short to hold an id and a size.
                      Bytes b = header(0, 1, 0, 96);
                      b.insert(b.end(), { 'M', 'T', 'r' });
                      return b;
                  }(),
                  "after 0 of 1 tracks" },
        BadFile { "fiveByteNumber", oneTrack({ 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64 }),
                  "longer than 4 bytes" },
        BadFile { "numberCut", oneTrack({ 0x00, 0x90, 0x3C, 0x64, 0x81 }), "variable-length number" },
        BadFile { "eventCut", oneTrack({ 0x00, 0x90, 0x3C }), "ends inside an event" },
        BadFile { "deltaOnly", oneTrack({ 0x00 }), "ends inside an event" },
        BadFile { "metaTypeCut", oneTrack({ 0x00, 0xFF }), "inside a meta event" },
        BadFile { "metaPastEnd", oneTrack({ 0x00, 0xFF, 0x01, 0x7F, 'a' }), "meta event of 127 bytes" },
        BadFile { "hugeMeta", oneTrack({ 0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F }), "meta event of 268435455" },
        BadFile { "sysexPastEnd", oneTrack({ 0x00, 0xF0, 0x7F, 0x00 }), "SysEx event of 127 bytes" },
        BadFile { "noStatus", oneTrack({ 0x00, 0x3C, 0x64 }), "without a status byte" },
        BadFile { "realTimeByte", oneTrack({ 0x00, 0xF8 }), "0xF8 is not allowed" },
        BadFile { "statusInData", oneTrack({ 0x00, 0x90, 0x3C, 0x90, 0x3C, 0x64 }), "above 0x7F" }),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(SmfRead, StopsAtTheEventLimit)
{
    // Endless running status: every three bytes one more note.
    auto notes = [](std::size_t count) {
        Bytes body;
        body.reserve(3 * count + 4);
        body.insert(body.end(), { 0x00, 0x90, 0x3C, 0x64 });
        for (std::size_t i = 1; i < count; ++i)
            body.insert(body.end(), { 0x00, 0x3C, 0x64 });
        return oneTrack(body);
    };
    smf::Song song;
    std::string error;
    // The optional fourth argument is the event limit: exactly five events pass, and six fail.
    EXPECT_TRUE(smf::read(notes(5), song, error, 5)) << error;
    EXPECT_EQ(song.events.size(), 5u);
    EXPECT_FALSE(smf::read(notes(6), song, error, 5));
    EXPECT_NE(error.find("more than 5 events"), std::string::npos) << error;

    // Tempo changes count too.
    const Bytes tempos = oneTrack({ 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x64 });
    // With a limit of 1, one tempo change plus one note is already too many.
    EXPECT_FALSE(smf::read(tempos, song, error, 1));

    // The built-in limit holds for a file of about 6 MB.
    EXPECT_FALSE(smf::read(notes(smf::kMaxEvents + 1), song, error));
    EXPECT_NE(error.find("more than " + std::to_string(smf::kMaxEvents)), std::string::npos) << error;
    EXPECT_TRUE(song.events.empty());
}

TEST(SmfRead, FailsCleanlyOnEveryTruncationAndCorruption)
{
    smf::TrackWriter conductor;
    conductor.tempo(0, 90.0);
    conductor.tempo(480, 140.0);
    smf::TrackWriter notes;
    notes.name("lead");
    notes.noteOn(0, 0, 60, 100);
    notes.controller(100, 0, 1, 64);
    notes.pitchBend(200, 0, 10000);
    notes.noteOff(960, 0, 60);
    // A real two-track file at 480 ticks per quarter, holding tempo, name, controller and
    // pitch-bend events.
    const Bytes whole = smf::write({ conductor, notes }, 480);

    smf::Song song;
    std::string error;
    ASSERT_TRUE(smf::read(whole, song, error)) << error;
    for (std::size_t n = 0; n < whole.size(); ++n)
    {
        // The pointer-and-length form sees only the first n bytes, so every shorter prefix must
        // fail with a nonempty reason.
        EXPECT_FALSE(smf::read(whole.data(), n, song, error)) << n << " bytes";
        EXPECT_FALSE(error.empty());
    }

    // Any single byte changed: either a file that reads or a reason, and
    // never a read outside the buffer (the reader gets an exact-size copy).
    for (std::size_t i = 0; i < whole.size(); ++i)
    {
        // Values chosen to hit zero, the smallest and largest data bytes, the smallest status, a
        // SysEx start and the meta start.
        for (const std::uint8_t value : { 0x00, 0x01, 0x7F, 0x80, 0xF0, 0xFF })
        {
            Bytes changed = whole;
            changed[i] = value;
            const bool ok = smf::read(changed, song, error);
            // Success and an empty error must go together, so a successful read clears the
            // previous error.
            EXPECT_EQ(ok, error.empty()) << "byte " << i << " = " << int(value);
            // Each event needs at least one byte, so a corrupted file can never yield more events
            // than it has bytes.
            EXPECT_LE(song.events.size(), whole.size());
        }
    }
}

TEST(SmfWrite, WritesWhatTheReaderReadsBack)
{
    smf::TrackWriter conductor;
    conductor.timeSignature(0, 3, 2);
    conductor.tempo(0, 60.0);
    smf::TrackWriter part;
    // Added out of order: written by time, equal times in the order added.
    part.noteOff(480, 2, 64);
    part.noteOn(0, 2, 64, 90);
    part.noteOn(480, 2, 67, 91);
    part.pitchBend(480, 2, 0);
    // The delta is clamped to 0x0FFFFFFF ticks; at 60 BPM and 480 ticks per quarter that is
    // 0x0FFFFFFF / 480 s, which the length below checks.
    part.controller(0x10000000, 2, 7, 100); // beyond the largest delta: clamped
    const Bytes bytes = smf::write({ conductor, part }, 480);

    const smf::Song song = readOk(bytes);
    EXPECT_EQ(song.format, 1);
    EXPECT_EQ(song.numTracks, 2);
    // The events belong to track 1 because the conductor track holds only meta events. A bend of 0
    // is written as data 0, 0.
    EXPECT_EQ(seen(song), (std::vector<Seen> {
                              { 1, 0x92, 64, 90 },
                              { 1, 0x82, 64, 0 },
                              { 1, 0x92, 67, 91 },
                              { 1, 0xE2, 0, 0 },
                              { 1, 0xB2, 7, 100 },
                          }));
    // 480 ticks at 1 s per quarter.
    EXPECT_DOUBLE_EQ(song.events[1].seconds, 1.0);
    EXPECT_DOUBLE_EQ(song.lengthSeconds, 0x0FFFFFFF / 480.0);

    smf::TrackWriter only;
    only.noteOn(0, 0, 60, 1);
    // A single track is written as format 0.
    EXPECT_EQ(readOk(smf::write({ only }, 96)).format, 0);
}

TEST(SmfRead, SamplePositionsRoundToTheNearestSample)
{
    // Rounds to the nearest sample: 0.495 samples gives 0 and 1.6 gives 2. Negative and NaN times
    // give 0, and very large times stay large instead of wrapping.
    EXPECT_EQ(smf::samplePosition(0.0, 48000.0), 0);
    EXPECT_EQ(smf::samplePosition(1.0, 48000.0), 48000);
    EXPECT_EQ(smf::samplePosition(0.5 / 48000.0 * 0.99, 48000.0), 0);
    EXPECT_EQ(smf::samplePosition(1.6 / 44100.0, 44100.0), 2);
    EXPECT_EQ(smf::samplePosition(-1.0, 48000.0), 0);
    EXPECT_EQ(smf::samplePosition(std::nan(""), 48000.0), 0);
    EXPECT_GT(smf::samplePosition(1.0e300, 48000.0), std::int64_t(1) << 60);
}

TEST(SmfRead, NamesFilesItCannotRead)
{
    smf::Song song;
    std::string error;
    const auto folder = std::filesystem::temp_directory_path();
    // A missing path and a directory each get their own exact message.
    EXPECT_FALSE(smf::readFile((folder / "velmora-no-such-file.mid").string(), song, error));
    EXPECT_EQ(error, "no such file");
    EXPECT_FALSE(smf::readFile(folder.string(), song, error));
    EXPECT_EQ(error, "not a regular file");

    // The process id in the name keeps concurrent runs from sharing a file.
    const auto path = folder / ("velmora-smf-" + std::to_string(::getpid()) + ".mid");
    const Bytes bytes = oneTrack({ 0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00 });
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // readFile.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(smf::readFile(path.string(), song, error)) << error;
    EXPECT_EQ(song.events.size(), 1u);
    // Removed only after the checks above.
    std::filesystem::remove(path);
}
