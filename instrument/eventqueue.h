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
// order of arrival). The storage is a whole number of 4 KB pages, sized when
// the host announces its block size and never grown on the audio thread: it
// holds at least kMinRoom events of any kind, one per frame of longer blocks,
// and beyond that room for note-offs only, one per channel and key, so a
// burst that fills the queue never leaves a note stuck.
class EventQueue
{
public:
    static constexpr int kMinRoom = 4096;
    static constexpr int kNoteOffRoom = 16 * 128;

    EventQueue();

    // Events that fill whole 4 KB pages, at least n.
    static int granule(int n);

    // False when the event had to be dropped: the queue holds its room of
    // events, or, for a note-off, is full.
    bool Add(const EventMsg& event);
    void compact();
    // Sizes the storage for blocks of n frames (not on the audio thread);
    // a failed allocation keeps the old storage.
    void resize(int n);
    // Offsets count from this many samples later (from the next tick's start
    // once a tick has passed).
    void rebase(int samples);
    void clear() { front = back = 0; }

    bool empty() const { return front == back; }
    int size() const { return back - front; }
    const EventMsg& first() const { return items[static_cast<std::size_t>(front)]; }
    EventMsg take() { return items[static_cast<std::size_t>(front++)]; }
    const EventMsg& at(int i) const { return items[static_cast<std::size_t>(front + i)]; }
    int getCapacity() const { return capacity; }
    // Events of any kind it takes before only note-offs are kept.
    int getRoom() const { return room; }

private:
    bool reallocate(int newCapacity);

    std::unique_ptr<EventMsg[]> items;
    int capacity = 0;
    int room = 0;
    int front = 0;
    int back = 0;
};

// First-in first-out list with fixed storage, so that the audio thread never
// allocates. Events beyond this wait in the queue for the next tick.
class InBlockEventList
{
public:
    static constexpr int kCapacity = 8192;

    bool empty() const { return count == 0; }
    bool full() const { return count == kCapacity; }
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

    // Offsets count from this many samples later.
    void rebase(int samples)
    {
        for (int i = 0; i < count; ++i)
            items[static_cast<std::size_t>((head + i) % kCapacity)].offset -= samples;
    }

private:
    std::array<EventMsg, kCapacity> items {};
    int head = 0;
    int count = 0;
};
