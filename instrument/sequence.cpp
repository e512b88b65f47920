#include "instrument/sequence.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
constexpr int kNumKeys = 256; // data 1 as stored; outside data may exceed 127

bool isNoteOff(const IMidiMsg& msg) { return (msg.mStatus & 0xF0) == 0x80; }
bool isNoteOn(const IMidiMsg& msg) { return (msg.mStatus & 0xF0) == 0x90; }
int channelOf(const IMidiMsg& msg) { return msg.mStatus & 0x0F; }

// Data 1 for the messages that carry a key (note-off, note-on, polyphonic
// pressure), -1 for the rest.
int keyOf(const IMidiMsg& msg)
{
    return (msg.mStatus >= 0x80 && msg.mStatus <= 0xAF) ? msg.mData1 : -1;
}

// insert's note-off rule for events met in order of their (even) times: a
// note-off meeting a note-on of its key, on any channel, at its time moves
// one tick later. Note-ons are only ever at even times, so a moved note-off
// meets none at its new time.
class NoteOffRule
{
public:
    void apply(IMidiMsg& msg)
    {
        if (isNoteOn(msg))
        {
            noteOnTime[msg.mData1] = msg.mOffset;
            hasNoteOn[msg.mData1] = true;
        }
        else if (isNoteOff(msg) && hasNoteOn[msg.mData1] && noteOnTime[msg.mData1] == msg.mOffset)
        {
            ++msg.mOffset; // even, so below INT_MAX
        }
    }

private:
    std::array<int, kNumKeys> noteOnTime {};
    std::array<bool, kNumKeys> hasNoteOn {};
};

int evenTime(const IMidiMsg& msg) { return msg.mOffset & ~1; }

// A stable sort without a buffer (std::stable_sort allocates one), for
// loading on the audio thread: blocks sorted by insertion, then merged by
// rotations. O(n log^2 n); loading needs it only for stored events out of
// order.
template <class Iterator, class Less>
void mergeWithoutBuffer(Iterator first, Iterator middle, Iterator last, Less less)
{
    if (first == middle || middle == last)
        return;
    if (last - first == 2)
    {
        if (less(*middle, *first))
            std::iter_swap(first, middle);
        return;
    }
    Iterator firstCut;
    Iterator secondCut;
    if (middle - first > last - middle)
    {
        firstCut = first + (middle - first) / 2;
        secondCut = std::lower_bound(middle, last, *firstCut, less);
    }
    else
    {
        secondCut = middle + (last - middle) / 2;
        firstCut = std::upper_bound(first, middle, *secondCut, less);
    }
    const Iterator newMiddle = std::rotate(firstCut, middle, secondCut);
    mergeWithoutBuffer(first, firstCut, newMiddle, less);
    mergeWithoutBuffer(newMiddle, secondCut, last, less);
}

template <class Iterator, class Less>
void stableSortWithoutBuffer(Iterator first, Iterator last, Less less)
{
    constexpr std::ptrdiff_t kBlock = 32;
    const std::ptrdiff_t count = last - first;
    for (std::ptrdiff_t start = 0; start < count; start += kBlock)
    {
        const Iterator blockEnd = first + std::min(start + kBlock, count);
        for (Iterator i = first + start + 1; i < blockEnd; ++i)
            for (Iterator j = i; j != first + start && less(*j, *(j - 1)); --j)
                std::iter_swap(j, j - 1);
    }
    for (std::ptrdiff_t width = kBlock; width < count; width *= 2)
        for (std::ptrdiff_t start = 0; start + width < count; start += 2 * width)
            mergeWithoutBuffer(first + start, first + start + width, first + std::min(start + 2 * width, count),
                               less);
}
} // namespace

void Sequence::clear()
{
    channelUsed.fill(false);
    length = 0;
    resolution = kDefaultResolution;
    events.clear(); // keeps the storage, so recording again does not allocate
    inOrder = true;
}

void Sequence::insert(IMidiMsg& msg)
{
    int time = msg.mOffset & ~1;
    const bool noteOff = isNoteOff(msg);
    // In time order, everything before the first event at this time is
    // passed over without a look; after out-of-order appends, the walk starts
    // at the front.
    std::size_t pos = 0;
    if (inOrder)
        pos = static_cast<std::size_t>(
            std::lower_bound(events.begin(), events.end(), time,
                             [](const IMidiMsg& e, int t) { return e.mOffset < t; })
            - events.begin());
    for (; pos < events.size() && events[pos].mOffset <= time; ++pos)
    {
        const IMidiMsg& e = events[pos];
        // The top of the range stays there rather than wrapping round.
        if (noteOff && e.mOffset == time && isNoteOn(e) && e.mData1 == msg.mData1 && time < INT_MAX)
            ++time;
    }
    msg.mOffset = time;
    try
    {
        events.insert(events.begin() + static_cast<std::ptrdiff_t>(pos), msg);
    }
    catch (...) // out of memory: the event is lost, the engine throws nothing
    {
        return;
    }
    channelUsed[static_cast<std::size_t>(channelOf(msg))] = true;
}

void Sequence::append(const IMidiMsg& msg)
{
    try
    {
        if (!events.empty() && msg.mOffset < events.back().mOffset)
            inOrder = false;
        events.push_back(msg);
    }
    catch (...) // out of memory: the event is lost, the engine throws nothing
    {
        return;
    }
    channelUsed[static_cast<std::size_t>(channelOf(msg))] = true;
}

void Sequence::remove(int channel, int key)
{
    events.erase(std::remove_if(events.begin(), events.end(),
                                [=](const IMidiMsg& e) { return channelOf(e) == channel && keyOf(e) == key; }),
                 events.end());
}

void Sequence::clearChannel(int channel)
{
    events.erase(std::remove_if(events.begin(), events.end(),
                                [=](const IMidiMsg& e) { return channelOf(e) == channel; }),
                 events.end());
    if (channel >= 0 && channel < kNumChannels)
        channelUsed[static_cast<std::size_t>(channel)] = false;
}

bool Sequence::isChannelUsed(int channel) const
{
    return channel >= 0 && channel < kNumChannels && channelUsed[static_cast<std::size_t>(channel)];
}

void Sequence::finalize()
{
    if (events.empty())
    {
        length = 0;
        return;
    }

    // A note-off of a key that was already down when recording began releases
    // nothing on playback, yet would mark its track as sequenced and leave it
    // deaf to live input. A note-off whose note-on comes later in the array
    // stays: in an overdub it ends a note held across the loop's end.
    std::array<bool, kNumChannels * kNumKeys> pressed {};
    for (const IMidiMsg& e : events)
        if (isNoteOn(e))
            pressed[static_cast<std::size_t>(channelOf(e) * kNumKeys + e.mData1)] = true;
    events.erase(std::remove_if(events.begin(), events.end(),
                                [&](const IMidiMsg& e) {
                                    return isNoteOff(e) &&
                                           !pressed[static_cast<std::size_t>(channelOf(e) * kNumKeys + e.mData1)];
                                }),
                 events.end());
    if (events.empty())
        length = 0;

    // Notes still down when recording stopped end at the length: a note-on
    // with no note-off of its key after it. One closing note-off serves
    // every open note of its key; they follow in the order of each key's
    // first open note-on. One pass from the end finds them.
    constexpr std::size_t kNone = SIZE_MAX;
    std::array<bool, kNumChannels * kNumKeys> releasedLater {};
    std::array<std::size_t, kNumChannels * kNumKeys> firstOpen;
    firstOpen.fill(kNone);
    for (std::size_t i = events.size(); i-- > 0;)
    {
        const IMidiMsg& e = events[i];
        const auto key = static_cast<std::size_t>(channelOf(e) * kNumKeys + e.mData1);
        if (isNoteOff(e))
            releasedLater[key] = true;
        else if (isNoteOn(e) && !releasedLater[key])
            firstOpen[key] = i;
    }
    const std::size_t recorded = events.size();
    for (std::size_t i = 0; i < recorded; ++i)
    {
        const IMidiMsg on = events[i]; // a copy: append may move the array
        if (!isNoteOn(on) || firstOpen[static_cast<std::size_t>(channelOf(on) * kNumKeys + on.mData1)] != i)
            continue;
        IMidiMsg off;
        off.mOffset = length;
        off.mStatus = static_cast<std::uint8_t>(0x80 | channelOf(on));
        off.mData1 = on.mData1;
        off.mData2 = 0;
        append(off);
    }

    // Only the six track channels carry sequence notes; the rest keep their flags.
    constexpr int kNumTracks = 6;
    for (int channel = 0; channel < kNumTracks; ++channel)
        channelUsed[static_cast<std::size_t>(channel)] =
            std::any_of(events.begin(), events.end(), [=](const IMidiMsg& e) {
                return channelOf(e) == channel && (isNoteOff(e) || isNoteOn(e));
            });
}

bool Sequence::serialize(IByteChunk& chunk) const
{
    if (events.size() > static_cast<std::size_t>((INT_MAX - kHeaderBytes) / kEventBytes))
        return false;
    const std::int32_t count = static_cast<std::int32_t>(events.size());
    if (chunk.Put(&length) < 0 || chunk.Put(&resolution) < 0 || chunk.Put(&tempo) < 0 ||
        chunk.Put(&barRatio) < 0 || chunk.Put(&count) < 0)
        return false;
    for (const IMidiMsg& e : events)
    {
        const std::int32_t time = e.mOffset;
        const std::uint8_t rest[] = { e.mStatus, e.mData1, e.mData2, 0 };
        if (chunk.Put(&time) < 0 || chunk.PutBytes(rest, sizeof rest) < 0)
            return false;
    }
    return true;
}

int Sequence::unserialize(const IByteChunk& chunk, int startPos)
{
    // Each field takes its new value as soon as it is read.
    std::int32_t count = 0;
    int pos = startPos;
    if (pos >= 0)
        pos = chunk.Get(&length, pos);
    if (pos >= 0)
        pos = chunk.Get(&resolution, pos);
    if (pos >= 0)
        pos = chunk.Get(&tempo, pos);
    if (pos >= 0)
        pos = chunk.Get(&barRatio, pos);
    if (pos >= 0)
        pos = chunk.Get(&count, pos);
    events.clear(); // keeps the storage: a preset change on the audio thread reloads without allocating
    inOrder = true;
    if (pos < 0)
        return -1;
    if (count <= 0)
        return pos;

    // The count is outside data: reserve only what the chunk can hold, so a
    // huge count costs nothing before the records run out.
    const int available = (chunk.Size() - pos) / kEventBytes;
    try
    {
        events.reserve(static_cast<std::size_t>(std::min(count, available)));
    }
    catch (...) // out of memory: report it, the engine throws nothing
    {
        return -1;
    }

    // The result is what inserting the events one by one gives. We store
    // them in time order, so the note-off rule applies as they are read and
    // each goes to the end; anything else is put in order once afterwards.
    NoteOffRule rule;
    bool timesAscend = true; // the even times, which the rule needs in order
    bool storedAscend = true; // the times after the rule, which the array needs
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::int32_t time = 0;
        std::uint8_t rest[4] = {};
        pos = chunk.Get(&time, pos);
        if (pos >= 0)
            pos = chunk.GetBytes(rest, sizeof rest, pos);
        if (pos < 0)
            break; // the events read so far stay
        IMidiMsg msg;
        msg.mOffset = time & ~1;
        msg.mStatus = rest[0];
        msg.mData1 = rest[1];
        msg.mData2 = rest[2];
        if (timesAscend && !events.empty() && msg.mOffset < evenTime(events.back()))
            timesAscend = false;
        if (timesAscend)
        {
            rule.apply(msg);
            storedAscend = storedAscend && (events.empty() || events.back().mOffset <= msg.mOffset);
        }
        events.push_back(msg); // within the storage reserved, as each record was in the chunk
        channelUsed[static_cast<std::size_t>(channelOf(msg))] = true;
    }

    if (!timesAscend)
    {
        stableSortWithoutBuffer(events.begin(), events.end(),
                                [](const IMidiMsg& a, const IMidiMsg& b) { return evenTime(a) < evenTime(b); });
        NoteOffRule again;
        for (IMidiMsg& e : events)
        {
            e.mOffset = evenTime(e);
            again.apply(e);
        }
    }
    // Moved note-offs go after every event of their tick.
    if (!timesAscend || !storedAscend)
        stableSortWithoutBuffer(events.begin(), events.end(),
                                [](const IMidiMsg& a, const IMidiMsg& b) { return a.mOffset < b.mOffset; });
    return pos;
}
