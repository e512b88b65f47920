#pragma once

// One note sequence: channel messages in time order with the loop length, the
// time resolution, and the tempo and bar ratio it was recorded or imported
// with. Times are sequencer clock ticks from the start; the channel nibble of
// each message is the track index. A plain value class: whoever shares one
// between threads guards it.

#include "framework/ibytechunk.h"
#include "framework/imidimsg.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class Sequence
{
public:
    static constexpr int kNumChannels = 16;
    static constexpr int kDefaultResolution = 192; // clock ticks per quarter note
    static constexpr double kDefaultTempo = 120.0; // beats per minute
    static constexpr double kDefaultBarRatio = 1.0;
    // Stored form: length, resolution, tempo, bar ratio and event count, then
    // per event its time, status, data 1, data 2 and one unused byte.
    static constexpr int kHeaderBytes = 28;
    static constexpr int kEventBytes = 8;

    // Length, resolution, events and flags back to new; tempo and bar ratio
    // stay, as a MIDI file import relies on.
    void clear();

    // Sorted insertion after the events of the same time. The time is made
    // even; a note-off that meets a note-on of its key at that time moves one
    // tick later, so a zero-length note still starts before it stops. The
    // caller's message receives the time stored.
    void insert(IMidiMsg& msg);
    // At the end, time untouched: for callers that write the times themselves.
    void append(const IMidiMsg& msg);

    // Every note-on, note-off and polyphonic pressure of the key on the
    // channel; the channel stays marked as used.
    void remove(int channel, int key);
    // Every event of the channel, whatever its kind; the channel is unmarked.
    void clearChannel(int channel);
    bool isChannelUsed(int channel) const;

    // When a recording stops: drops note-offs whose key was never pressed on
    // their channel in the sequence, closes notes left open with a note-off at
    // the length, and marks channels 0-5 by whether they still hold notes.
    void finalize();

    // Room for this many events without allocating (never shrinks).
    void reserve(int count) { events.reserve(static_cast<std::size_t>(count > 0 ? count : 0)); }
    int capacity() const { return static_cast<int>(events.capacity()); }

    bool isEmpty() const { return events.empty(); }
    int size() const { return static_cast<int>(events.size()); }
    // 0 <= index < size(); callers check the index first.
    const IMidiMsg& at(int index) const { return events[static_cast<std::size_t>(index)]; }

    // Appends the stored form; false when the chunk could not take all of it.
    bool serialize(IByteChunk& chunk) const;
    // Reads a stored form at startPos; the position after it, or -1 when the
    // chunk ends early (the header fields and events read so far stay). The
    // events end up as inserting them one by one would leave them, in time
    // linear in their number when they are stored in order; a sequence that
    // already has room for them does not allocate.
    int unserialize(const IByteChunk& chunk, int startPos);

    std::int32_t getLength() const { return length; }
    void setLength(std::int32_t ticks) { length = ticks; }
    std::int32_t getResolution() const { return resolution; }
    void setResolution(std::int32_t ticksPerQuarter) { resolution = ticksPerQuarter; }
    double getTempo() const { return tempo; }
    void setTempo(double bpm) { tempo = bpm; }
    double getBarRatio() const { return barRatio; }
    void setBarRatio(double ratio) { barRatio = ratio; }

private:
    std::array<bool, kNumChannels> channelUsed {};
    std::int32_t length = 0; // ticks; 0 while a first recording runs, or when empty
    std::int32_t resolution = kDefaultResolution; // users read a value below 1 as 192
    double tempo = kDefaultTempo; // kept for MIDI files, playback does not read it
    double barRatio = kDefaultBarRatio; // time-signature numerator over denominator factor
    std::vector<IMidiMsg> events; // ascending by time, except where append was used
    bool inOrder = true;          // false once an append broke the time order
};
