#pragma once

// Timed events on their way to the voices: MIDI from the host, sequence
// playback and metronome clicks. The in-block event list holds the events of
// the current control tick until the processing loop reaches their sample.

#include <array>
#include <cstdint>
#include <memory>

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

// Events waiting for their control tick, sorted by offset (equal offsets in
// order of arrival). The storage is a whole number of 4 KB pages; it grows
// only when a block brings more events than it holds.
class EventQueue
{
public:
    static constexpr int kInitialCapacity = 682;

    EventQueue();

    // Events that fill whole 4 KB pages, at least n.
    static int granule(int n);

    void Add(const EventMsg& event);
    void compact();
    // Fits the storage to a block of n frames.
    void resize(int n);
    // One tick has passed: offsets count from the next tick's start.
    void flush(int samplesPerTick);
    void clear() { front = back = 0; }

    bool empty() const { return front == back; }
    int size() const { return back - front; }
    const EventMsg& first() const { return items[static_cast<std::size_t>(front)]; }
    EventMsg take() { return items[static_cast<std::size_t>(front++)]; }
    const EventMsg& at(int i) const { return items[static_cast<std::size_t>(front + i)]; }
    int getCapacity() const { return capacity; }
    int getGrowStep() const { return growStep; }

private:
    bool reallocate(int newCapacity);

    std::unique_ptr<EventMsg[]> items;
    int capacity = 0;
    int growStep = 0;
    int front = 0;
    int back = 0;
};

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
