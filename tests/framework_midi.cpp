// Short MIDI messages: decoding raw status bytes and the makers' clamping.

#include "framework/imidimsg.h"

#include <gtest/gtest.h>

namespace
{
struct StatusCase
{
    uint8_t status;
    IMidiMsg::EStatusMsg kind;
    int channel;
};

class MidiStatus : public testing::TestWithParam<StatusCase>
{
};

TEST_P(MidiStatus, DecodesKindAndChannel)
{
    const StatusCase& c = GetParam();
    IMidiMsg msg;
    // Only the status byte is set; kind and channel are both decoded from it.
    msg.mStatus = c.status;
    EXPECT_EQ(msg.StatusMsg(), c.kind);
    EXPECT_EQ(msg.Channel(), c.channel);
}

// Kinds come from the high nibble for 0x80 to 0xEF only; data bytes and 0xF0 and above decode as
// kNone, while Channel still returns the low nibble, so 0x7F gives 15 and 0xF8 gives 8.
INSTANTIATE_TEST_SUITE_P(Bytes, MidiStatus,
                         testing::Values(StatusCase{0x00, IMidiMsg::kNone, 0},
                                         StatusCase{0x7F, IMidiMsg::kNone, 15},  // a data byte
                                         StatusCase{0x80, IMidiMsg::kNoteOff, 0},
                                         StatusCase{0x9F, IMidiMsg::kNoteOn, 15},
                                         StatusCase{0xA1, IMidiMsg::kPolyAftertouch, 1},
                                         StatusCase{0xB2, IMidiMsg::kControlChange, 2},
                                         StatusCase{0xC3, IMidiMsg::kProgramChange, 3},
                                         StatusCase{0xD4, IMidiMsg::kChannelAftertouch, 4},
                                         StatusCase{0xE5, IMidiMsg::kPitchWheel, 5},
                                         StatusCase{0xF0, IMidiMsg::kNone, 0},  // SysEx
                                         StatusCase{0xF8, IMidiMsg::kNone, 8},  // clock
                                         StatusCase{0xFF, IMidiMsg::kNone, 15}));

TEST(MidiMsg, AccessorsAnswerOnlyForTheirKind)
{
    IMidiMsg note;
    // The status is kind | channel, so channel 9 gives 0x99; accessors for other kinds answer -1,
    // or 0.0 for the pitch wheel.
    note.MakeNoteOnMsg(60, 100, 17, 9);
    EXPECT_EQ(note.mOffset, 17);
    EXPECT_EQ(note.mStatus, 0x99);
    EXPECT_EQ(note.NoteNumber(), 60);
    EXPECT_EQ(note.Velocity(), 100);
    EXPECT_EQ(note.ControlChangeIdx(), -1);
    EXPECT_EQ(note.ControlChangeValue(), -1.0);
    EXPECT_EQ(note.Program(), -1);
    EXPECT_EQ(note.PitchWheel(), 0.0);

    IMidiMsg cc;
    cc.MakeControlChangeMsg(74, 127, 1, 5);
    EXPECT_EQ(cc.mStatus, 0xB1);
    EXPECT_EQ(cc.mOffset, 5);
    EXPECT_EQ(cc.ControlChangeIdx(), 74);
    // The top value 127 maps to 1.0.
    EXPECT_EQ(cc.ControlChangeValue(), 1.0);
    EXPECT_EQ(cc.NoteNumber(), -1);
    EXPECT_EQ(cc.Velocity(), -1);

    IMidiMsg prg;
    prg.MakeProgramChange(42, 15, 3);
    EXPECT_EQ(prg.mStatus, 0xCF);
    EXPECT_EQ(prg.Program(), 42);

    IMidiMsg off;
    off.MakeNoteOffMsg(61, 2, 0);
    EXPECT_EQ(off.mStatus, 0x80);
    EXPECT_EQ(off.NoteNumber(), 61);
    // MakeNoteOffMsg leaves the velocity at 0.
    EXPECT_EQ(off.Velocity(), 0);

    // Clear resets the offset as well as the status.
    off.Clear();
    EXPECT_EQ(off.mOffset, 0);
    EXPECT_EQ(off.StatusMsg(), IMidiMsg::kNone);
}

TEST(MidiMsg, PitchWheelCentreAndEnds)
{
    IMidiMsg msg;
    // 0x2001 splits into its low seven bits, 0x01, and 0x2001 >> 7, which is 0x40.
    msg.MakePitchWheelMsg(0x2001, 3, 0);
    EXPECT_EQ(msg.mStatus, 0xE3);
    EXPECT_EQ(msg.mData1, 0x01);  // low seven bits first
    EXPECT_EQ(msg.mData2, 0x40);

    const struct
    {
        int value;
        double expected;
    } cases[] = {
        {0x2000, 0.0}, {0, -1.0}, {0x3FFF, 8191.0 / 8192}, {-5, -1.0}, {99999, 8191.0 / 8192},
    };
    // The cases fit (value - 8192) / 8192: 0x2000 gives 0, 0 gives -1, 0x3FFF gives 8191/8192; -5
    // and 99999 are clamped to those ends.
    for (const auto& c : cases)
    {
        msg.MakePitchWheelMsg(c.value);
        EXPECT_DOUBLE_EQ(msg.PitchWheel(), c.expected) << c.value;
    }

    // Received data bytes with the top bit set must not widen the range.
    msg.mData1 = 0xFF;
    msg.mData2 = 0xFF;
    // Read as seven bits each, two 0xFF bytes must give the same top value as 0x3FFF.
    EXPECT_DOUBLE_EQ(msg.PitchWheel(), 8191.0 / 8192);
}

TEST(MidiMsg, MakersClampToValidMidi)
{
    IMidiMsg msg;
    // Note 200 becomes 127, velocity -3 becomes 0, and channel 16 becomes 15, giving status 0x9F.
    msg.MakeNoteOnMsg(200, -3, 0, 16);
    EXPECT_EQ(msg.mStatus, 0x9F);
    EXPECT_EQ(msg.mData1, 127);
    EXPECT_EQ(msg.mData2, 0);

    // Controller -1 becomes 0, value 300 becomes 127, and channel -2 becomes 0, giving status
    // 0xB0.
    msg.MakeControlChangeMsg(-1, 300, -2);
    EXPECT_EQ(msg.mStatus, 0xB0);
    EXPECT_EQ(msg.mData1, 0);
    EXPECT_EQ(msg.mData2, 127);
}
}  // namespace
