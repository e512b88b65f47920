#pragma once

// Timed events on their way to the voices: MIDI from the host, sequence
// playback and metronome clicks. The in-block event list holds the events of
// the current control tick until the processing loop reaches their sample.

#include <array>
#include <cstdint>

struct EventMsg
{
    std::int32_t offset = 0; // samples from the start of the current control tick
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    bool fromSequencer = false;
    bool click = false;
    std::uint8_t reserved[3] = { 0, 0, 0 };
};
static_assert(sizeof(EventMsg) == 12, "EventMsg is stored as 12 bytes");

// First-in first-out list with fixed storage, so that the audio thread never
// allocates. A tick never carries more events than this.
class InBlockEventList
{
public:
    static constexpr int kCapacity = 8192;

    bool empty() const { return count == 0; }
    int size() const { return count; }
    const EventMsg& front() const { return items[static_cast<std::size_t>(head)]; }

    bool push_back(const EventMsg& event)
    {
        if (count == kCapacity)
            return false;
        items[static_cast<std::size_t>((head + count) % kCapacity)] = event;
        ++count;
        return true;
    }

    void pop_front()
    {
        if (count == 0)
            return;
        head = (head + 1) % kCapacity;
        --count;
    }

    void clear()
    {
        head = 0;
        count = 0;
    }

private:
    std::array<EventMsg, kCapacity> items {};
    int head = 0;
    int count = 0;
};
