#pragma once

// A short MIDI message with its sample offset in the block, and a view of a
// System Exclusive message. The accessors read the raw bytes as received, so
// any byte values are safe; the makers clamp their arguments to valid MIDI.

#include <cstdint>

struct IMidiMsg
{
    enum EStatusMsg
    {
        kNone = 0,
        kNoteOff = 8,
        kNoteOn = 9,
        kPolyAftertouch = 10,
        kControlChange = 11,
        kProgramChange = 12,
        kChannelAftertouch = 13,
        kPitchWheel = 14,
    };

    int mOffset = 0;
    uint8_t mStatus = 0, mData1 = 0, mData2 = 0;

    // Kind of a channel message; kNone for data bytes and system messages.
    EStatusMsg StatusMsg() const
    {
        const int kind = mStatus >> 4;
        return (mStatus >= 0x80 && kind != 0xF) ? static_cast<EStatusMsg>(kind) : kNone;
    }

    int Channel() const { return mStatus & 0x0F; }

    // -1 when the message is not of the kind the accessor is for.
    int NoteNumber() const
    {
        const EStatusMsg kind = StatusMsg();
        return (kind == kNoteOn || kind == kNoteOff || kind == kPolyAftertouch) ? mData1 : -1;
    }

    int Velocity() const
    {
        const EStatusMsg kind = StatusMsg();
        return (kind == kNoteOn || kind == kNoteOff) ? mData2 : -1;
    }

    int ControlChangeIdx() const { return StatusMsg() == kControlChange ? mData1 : -1; }

    // 0..1; -1 when the message is not a controller.
    double ControlChangeValue() const
    {
        return StatusMsg() == kControlChange ? mData2 / 127.0 : -1.0;
    }

    // -1 .. 8191/8192 with the centre 0x2000 at 0; 0 for other messages.
    double PitchWheel() const
    {
        if (StatusMsg() != kPitchWheel)
            return 0.0;
        const int value = (mData2 & 0x7F) * 128 + (mData1 & 0x7F);
        return (value - kPitchWheelCentre) / static_cast<double>(kPitchWheelCentre);
    }

    int Program() const { return StatusMsg() == kProgramChange ? mData1 : -1; }

    void MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel = 0)
    {
        Set(offset, kNoteOn, channel, Data7(noteNumber), Data7(velocity));
    }

    void MakeNoteOffMsg(int noteNumber, int offset, int channel = 0)
    {
        Set(offset, kNoteOff, channel, Data7(noteNumber), 0);
    }

    void MakeControlChangeMsg(int controller, int value, int channel = 0, int offset = 0)
    {
        Set(offset, kControlChange, channel, Data7(controller), Data7(value));
    }

    // value14bit: 0..16383, centre 0x2000.
    void MakePitchWheelMsg(int value14bit, int channel = 0, int offset = 0)
    {
        const int value = value14bit < 0 ? 0 : (value14bit > 0x3FFF ? 0x3FFF : value14bit);
        Set(offset, kPitchWheel, channel, value & 0x7F, value >> 7);
    }

    void MakeProgramChange(int program, int channel = 0, int offset = 0)
    {
        Set(offset, kProgramChange, channel, Data7(program), 0);
    }

    void Clear() { *this = IMidiMsg(); }

private:
    static constexpr int kPitchWheelCentre = 0x2000;

    static int Data7(int value) { return value < 0 ? 0 : (value > 127 ? 127 : value); }

    void Set(int offset, EStatusMsg kind, int channel, int data1, int data2)
    {
        const int ch = channel < 0 ? 0 : (channel > 15 ? 15 : channel);
        mOffset = offset;
        mStatus = static_cast<uint8_t>((kind << 4) | ch);
        mData1 = static_cast<uint8_t>(data1);
        mData2 = static_cast<uint8_t>(data2);
    }
};

struct ISysEx
{
    int mOffset = 0;
    const uint8_t* mData = nullptr;
    int mSize = 0;
};
