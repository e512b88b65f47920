// MIDI input: what arrives from the host, the queue that holds it until its
// control tick, and what each tick takes from the queue.

#include "instrument/velmora.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr int kPageBytes = 4096;
constexpr int kEventBytes = static_cast<int>(sizeof(EventMsg));

constexpr int kCcModWheel = 1;
constexpr int kCcSustain = 64;
constexpr int kCcAllSoundOff = 120;
constexpr int kCcAllNotesOff = 123;
constexpr int kLastLearnableCc = 119;
constexpr int kPitchBendCentre = 8192;
// With "Receive Parameter CCs", controller 2 is the first voice parameter.
constexpr int kParameterCcOffset = 79;
constexpr int kFirstParameterCc = 2;

int kindOf(std::uint8_t status)
{
    const int kind = status >> 4;
    return status >= 0x80 && kind != 0xF ? kind : 0;
}
} // namespace

// --- EventQueue --------------------------------------------------------------

EventQueue::EventQueue()
{
    resize(0);
}

int EventQueue::granule(int n)
{
    const long long bytes = static_cast<long long>(n) * kEventBytes;
    if (bytes % kPageBytes == 0)
        return n;
    return static_cast<int>((bytes / kPageBytes * kPageBytes + kPageBytes) / kEventBytes);
}

bool EventQueue::reallocate(int newCapacity)
{
    std::unique_ptr<EventMsg[]> storage(new (std::nothrow) EventMsg[static_cast<std::size_t>(newCapacity)]);
    if (!storage)
        return false;
    const int count = back - front;
    if (count > 0)
        std::memcpy(storage.get(), items.get() + front, static_cast<std::size_t>(count) * sizeof(EventMsg));
    items = std::move(storage);
    capacity = newCapacity;
    front = 0;
    back = count;
    return true;
}

void EventQueue::compact()
{
    if (front == 0)
        return;
    const int count = back - front;
    if (count > 0)
        std::memmove(items.get(), items.get() + front, static_cast<std::size_t>(count) * sizeof(EventMsg));
    front = 0;
    back = count;
}

bool EventQueue::Add(const EventMsg& event)
{
    const bool noteOff = kindOf(event.status) == IMidiMsg::kNoteOff
                      || (kindOf(event.status) == IMidiMsg::kNoteOn && event.data2 == 0);
    if (size() >= (noteOff ? capacity : room))
        return false;
    if (back >= capacity)
        compact();

    if (back > front && event.offset < items[static_cast<std::size_t>(back - 1)].offset)
    {
        int index = back - 2;
        while (index >= front && event.offset < items[static_cast<std::size_t>(index)].offset)
            --index;
        const int at = index + 1;
        std::memmove(items.get() + at + 1, items.get() + at, static_cast<std::size_t>(back - at) * sizeof(EventMsg));
        items[static_cast<std::size_t>(at)] = event;
    }
    else
    {
        items[static_cast<std::size_t>(back)] = event;
    }
    ++back;
    return true;
}

void EventQueue::resize(int n)
{
    compact();
    const int wanted = granule(std::max(n, kMinRoom));
    const int size = std::max(granule(wanted + kNoteOffRoom), granule(back));
    if (size != capacity && !reallocate(size))
    {
        room = std::max(0, std::min(wanted, capacity - kNoteOffRoom));
        return;
    }
    room = capacity - kNoteOffRoom;
}

void EventQueue::rebase(int samples)
{
    compact();
    for (int i = 0; i < back; ++i)
        items[static_cast<std::size_t>(i)].offset -= samples;
}

// --- Input ---------------------------------------------------------------------

void Velmora::ProcessSysEx(const ISysEx&)
{
}

void Velmora::ProcessMidiMsg(const IMidiMsg& msg)
{
    const AudioThreadScope scope(*this);
    if (isMidiThru())
        SendMidiMsg(msg);

    IMidiMsg message = msg;
    int kind = kindOf(message.mStatus);
    const int channel = message.mStatus & 0x0F;
    if (kind == IMidiMsg::kNoteOn && message.mData2 == 0)
    {
        message.mStatus = static_cast<std::uint8_t>(0x80 + channel);
        kind = IMidiMsg::kNoteOff;
    }

    // The block starts this far into the current tick; the host counts from
    // the block start.
    int offset = message.mOffset + tickElapsed();
    switch (kind)
    {
    case IMidiMsg::kNoteOn:
    case IMidiMsg::kNoteOff:
        if (isArpMode() && arpNoteInput(message))
            break;
        liveNotes[static_cast<std::size_t>(channel)][message.mData1 & 0x7F] = kind == IMidiMsg::kNoteOn;
        queueEvent(message, offset);
        break;
    case IMidiMsg::kControlChange:
    {
        const int controller = message.mData1;
        if (controller <= kLastLearnableCc)
        {
            if (isMidiLearnListening())
            {
                setMidiLearnCC(controller);
                break;
            }
            // The pedal holds the arpeggio as it arrives, in order with the
            // keys it holds, which the arpeggiator takes as they arrive too.
            if (controller == kCcSustain && isArpMode())
                setArpHold(message.mData2 != 0);
            // Controllers act at a tick: the nearest one, not the one before.
            if (controller != kCcSustain && offset > samplesPerTick)
                offset += samplesPerTick / 2;
            queueEvent(message, offset);
        }
        else if (controller == kCcAllSoundOff || controller == kCcAllNotesOff)
        {
            allNotesOff();
        }
        break;
    }
    case IMidiMsg::kPitchWheel:
        if (offset > samplesPerTick)
            offset += samplesPerTick / 2;
        queueEvent(message, offset);
        break;
    case IMidiMsg::kProgramChange:
        // Selects a preset as it was stored: unsaved edits of the current
        // one are not kept, as with a hardware program change.
        if (!isIgnoreProgramChange())
            programChange(message.mData1);
        break;
    default: break; // pressure, system messages
    }
}

void Velmora::programChange(int preset)
{
    // Never waits: while another thread holds the presets (saving a song,
    // loading a bank) the change is kept and tried again at the next entry.
    bool restored = false;
    if (TryRestorePreset(preset, restored))
        deferredProgramChange.store(-1, std::memory_order_relaxed);
    else
        deferredProgramChange.store(preset, std::memory_order_relaxed);
}

void Velmora::queueEvent(const IMidiMsg& msg, int tickOffset)
{
    EventMsg event;
    // Mid-tick, the queue already counts from the next tick's start; events
    // of the current tick then come out negative and are taken at once.
    event.offset = tickOffset - (samplesToNextTick > 0 ? samplesPerTick : 0);
    event.status = msg.mStatus;
    event.data1 = msg.mData1;
    event.data2 = msg.mData2;
    if (eventQueue.Add(event))
        return;
    // A full queue: a note-off is kept aside and played once everything
    // before it has been; anything else is dropped, and counted.
    if (kindOf(event.status) == IMidiMsg::kNoteOff)
    {
        heldBackNoteOffs[event.status & 0x0F][event.data1 & 0x7F] = true;
        anyHeldBack = true;
        return;
    }
    droppedEvents.fetch_add(1, std::memory_order_relaxed);
}

void Velmora::takeTickEvents()
{
    // In a tick that started in an earlier block, the queue counts from the
    // next tick: what is due now is negative there.
    const int limit = samplesToNextTick > 0 ? 0 : samplesPerTick;
    const int base = samplesToNextTick > 0 ? samplesPerTick : 0;
    // Events that do not fit into this tick's list wait for the next.
    while (!eventQueue.empty() && eventQueue.first().offset < limit && !blockEvents.full())
    {
        EventMsg event = eventQueue.take();
        event.offset += base;
        const int channel = event.status & 0x0F;
        switch (kindOf(event.status))
        {
        case IMidiMsg::kNoteOff:
        case IMidiMsg::kNoteOn:
            if (event.status < 0xF0 && event.data2 == 0)
                event.status = static_cast<std::uint8_t>(0x80 + channel);
            blockEvents.push_back(event);
            break;
        case IMidiMsg::kPitchWheel:
        {
            const double bend = pitchBendRange * (event.data2 * 128 + event.data1 - kPitchBendCentre) / kPitchBendCentre;
            for (const std::uint8_t t : channelTracks[static_cast<std::size_t>(channel)])
                tracks[t].pitchBend = bend;
            break;
        }
        case IMidiMsg::kControlChange:
            if (event.data1 == kCcSustain)
                blockEvents.push_back(event);
            else if (event.data1 == kCcModWheel)
                for (const std::uint8_t t : channelTracks[static_cast<std::size_t>(channel)])
                {
                    tracks[t].lfo.catchUp(); // the skipped updates read the wheel as it was
                    tracks[t].modWheel = event.data2 / 127.0;
                }
            else
                applyController(channel, event.data1, event.data2);
            break;
        default: break;
        }
    }
}

void Velmora::releaseHeldBackNoteOffs()
{
    anyHeldBack = false;
    for (int channel = 0; channel < 16; ++channel)
    {
        for (int note = 0; note < 128; ++note)
        {
            if (!heldBackNoteOffs[channel][note])
                continue;
            EventMsg event;
            event.status = static_cast<std::uint8_t>(0x80 + channel);
            event.data1 = static_cast<std::uint8_t>(note);
            if (!blockEvents.push_back(event))
            {
                anyHeldBack = true;
                return;
            }
            heldBackNoteOffs[channel][note] = false;
        }
    }
}

void Velmora::handleMidiEvents()
{
    takeTickEvents();
    if (anyHeldBack && eventQueue.empty())
        releaseHeldBackNoteOffs();
    eventQueue.rebase(samplesPerTick);
}

void Velmora::applyController(int channel, int controller, int data)
{
    const double value = data / 127.0;
    int target = getMidiLearnParam(controller);
    if (target < 0 && controller >= kFirstParameterCc && isReceiveParameterCCs())
        target = controller + kParameterCcOffset;
    if (target < 0 || target >= kNumParams)
        return;

    auto setTo = [&](int index) {
        IParam* param = GetParam(index);
        if (param->GetNormalized() == value)
            return;
        setParamValue(index, param->FromNormalized(value));
    };
    if (target < kVoiceParams)
    {
        setTo(target);
        return;
    }
    const int position = (target - kVoiceParams) % kNumVoiceParams;
    for (const int t : listeningTracks(channel))
        setTo(voiceParam(t, position));
}
