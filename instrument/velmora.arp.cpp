// The arpeggiator: the keys held in the two arpeggiator modes become a
// repeating pattern in the arpeggiator's sequence, which the transport plays
// on channel index 5 like a recorded sequence. Audio thread, except latching
// and seqClearArp, which reach it through the request flags.

#include "instrument/velmora.h"

namespace
{
const char* const kArpeggiatorLatched = "Arpeggiator latched...";
const char* const kArpeggiatorUnlatched = "Arpeggiator unlatched.";
constexpr std::uint8_t kArpNoteOn = 0x90 + Velmora::kArpChannel;
constexpr std::uint8_t kArpNoteOff = 0x80 + Velmora::kArpChannel;

IMidiMsg arpEvent(std::uint8_t status, int key, int velocity)
{
    IMidiMsg msg;
    msg.mStatus = status;
    msg.mData1 = static_cast<std::uint8_t>(key);
    msg.mData2 = static_cast<std::uint8_t>(velocity);
    return msg;
}
} // namespace

void Velmora::seqSetArpNote(int key, int velocity, bool on)
{
    if (key < 0 || key > 127)
        return;
    if (getVelmoraMode() == kModeArpAssign)
    {
        if (on)
        {
            // A key pressed again while the pedal still holds it plays twice;
            // beyond the room a press leaves the pattern as it is.
            if (arpStepCount == kArpMaxSteps)
                return;
            arpSteps[static_cast<std::size_t>(arpStepCount++)] = ArpStep { key, velocity };
        }
        else
        {
            int kept = 0;
            for (int i = 0; i < arpStepCount; ++i)
                if (arpSteps[static_cast<std::size_t>(i)].key != key)
                    arpSteps[static_cast<std::size_t>(kept++)] = arpSteps[static_cast<std::size_t>(i)];
            arpStepCount = kept;
        }
        arpRebuild();
        return;
    }

    // Up/Down: a held key keeps its first velocity; an unknown release is ignored.
    int& held = arpHeldVelocity[static_cast<std::size_t>(key)];
    if (on == (held >= 0))
        return;
    held = on ? velocity : -1;
    arpStepCount = 0;
    for (int k = 0; k < 128; ++k)
        if (arpHeldVelocity[static_cast<std::size_t>(k)] >= 0)
            arpSteps[static_cast<std::size_t>(arpStepCount++)] = ArpStep { k, arpHeldVelocity[static_cast<std::size_t>(k)] };
    // And back down, without repeating the highest and the lowest key.
    for (int i = arpStepCount - 2; i > 0; --i)
        arpSteps[static_cast<std::size_t>(2 * (arpStepCount - 1) - i)] = arpSteps[static_cast<std::size_t>(i)];
    if (arpStepCount > 2)
        arpStepCount = 2 * arpStepCount - 2;
    arpRebuild();
    if (eventIndex >= arpSequence.size())
        eventIndex = 0;
}

void Velmora::arpRebuild()
{
    // The pattern is written afresh, so each pair lands at its step's time:
    // a note of 48 ticks in every step of 96. Only the audio thread writes
    // it; the lock is for other threads reading the clock's resolution.
    bool empty = true;
    {
        const std::lock_guard lock(sequenceLock);
        arpSequence.clear();
        for (int i = 0; i < arpStepCount; ++i)
        {
            const ArpStep& step = arpSteps[static_cast<std::size_t>(i)];
            IMidiMsg on = arpEvent(kArpNoteOn, step.key, step.velocity);
            IMidiMsg off = arpEvent(kArpNoteOff, step.key, step.velocity);
            on.mOffset = 2 * i * kArpHalfStepTicks;
            off.mOffset = on.mOffset + kArpHalfStepTicks;
            arpSequence.append(on);
            arpSequence.append(off);
        }
        arpSequence.setLength(kArpHalfStepTicks * arpSequence.size());
        empty = arpSequence.isEmpty();
    }
    if (empty)
        allNotesOffForChannel(kArpChannel);
}

void Velmora::doClearArp()
{
    {
        const std::lock_guard lock(sequenceLock);
        arpSequence.clear();
    }
    arpHeldVelocity.fill(-1);
    arpStepCount = 0;
    clearKeyBuffer(kNumKeyBuffers - 1);
    allNotesOffForChannel(kArpChannel);
}

void Velmora::seqSetArpLatched(bool on)
{
    if (arpLatched.exchange(on) == on)
        return;
    if (on)
    {
        showMessage(kArpeggiatorLatched, kMessageSuccess);
        return;
    }
    seqClearArp();
    showMessage(kArpeggiatorUnlatched, kMessageSuccess);
}

void Velmora::setArpHold(bool on)
{
    // Released with no key down and nothing latched, the pedal ends the arpeggio.
    if (arpHold.exchange(on) && !on && !isArpLatched() && getPressedKeyCount(kNumKeyBuffers - 1) == 0)
        seqClearArp();
}

bool Velmora::arpNoteInput(const IMidiMsg& message)
{
    const int channel = message.mStatus & 0x0F;
    const int key = message.mData1 & 0x7F;
    const bool live = liveNotes[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)];
    constexpr int kArpKeys = kNumKeyBuffers - 1;
    if ((message.mStatus >> 4) == IMidiMsg::kNoteOn)
    {
        if (isArpLatched())
            return false;
        seqSetArpNote(key, message.mData2, true);
        addPressedKey(kArpKeys, key, message.mData2);
        return true;
    }
    removePressedKey(kArpKeys, key);
    // A note that was started as a live note (latched, or before the mode
    // began) ends as one, or it would sound on.
    if (live || isArpLatched())
        return false;
    if (arpHold.load())
        return true;
    seqSetArpNote(key, 0, false);
    setNoteOff(kArpChannel, key, true);
    if (getPressedKeyCount(kArpKeys) == 0)
        seqClearArp();
    return true;
}
