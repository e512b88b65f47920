#pragma once

// Standard MIDI Files for the tools: a reader that turns a type 0 or type 1
// file into the channel messages the instrument plays, each with its time in
// seconds, and a small writer for the files the build makes. No JUCE here, so
// the unit tests cover it with the core.
//
// Every byte of a file is treated as hostile: the reader checks each length
// before it reads, never reads outside the buffer, never loops without
// consuming bytes and keeps at most a fixed number of events. Chunks,
// variable-length numbers and running status are read as the instrument's
// MIDI file import reads them (instrument/midifile.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace smf
{
// Events a reader keeps (channel messages and tempo changes together).
constexpr std::size_t kMaxEvents = 2'000'000;
// Files larger than this are refused before they are read into memory.
constexpr std::size_t kMaxFileBytes = 64u * 1024u * 1024u;
constexpr std::uint32_t kDefaultMicrosecondsPerQuarter = 500'000; // 120 BPM

// One channel message: note off or on, control change, program change or
// pitch bend. size is 2 for a program change, else 3 (data2 is then 0).
struct Event
{
    double seconds = 0.0;
    std::uint64_t tick = 0;
    std::uint16_t track = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t size = 3;
};

struct Song
{
    int format = 0;
    int numTracks = 0;
    // Ticks per quarter note; for a time-code division the ticks per frame,
    // and smpteFramesPerSecond is the frame rate (0 for a tempo-based file).
    int division = 0;
    double smpteFramesPerSecond = 0.0;
    // All tracks merged in time order; equal times keep track order, then
    // file order.
    std::vector<Event> events;
    // The time of the last event of any track, its end-of-track marker
    // included.
    double lengthSeconds = 0.0;
};

// Reads a whole file held in memory. On failure returns false and sets error
// to one line saying what is wrong; song is then left empty.
bool read(const std::uint8_t* data, std::size_t size, Song& song, std::string& error,
          std::size_t maxEvents = kMaxEvents);
bool read(const std::vector<std::uint8_t>& bytes, Song& song, std::string& error,
          std::size_t maxEvents = kMaxEvents);
bool readFile(const std::string& path, Song& song, std::string& error);

// The sample at which an event at the given time plays, rounded to the
// nearest sample so that events at equal times land on the same sample.
std::int64_t samplePosition(double seconds, double sampleRate);

// Collects the events of one track for write(); events may be added in any
// order and are written in time order, equal times in the order added.
class TrackWriter
{
public:
    void channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0);
    void noteOn(std::uint32_t tick, int channel, int note, int velocity);
    void noteOff(std::uint32_t tick, int channel, int note);
    void controller(std::uint32_t tick, int channel, int number, int value);
    // value 0 to 16383, 8192 is the centre.
    void pitchBend(std::uint32_t tick, int channel, int value);
    void tempo(std::uint32_t tick, double beatsPerMinute);
    void timeSignature(std::uint32_t tick, int numerator, int denominatorPower);
    void name(const std::string& text);

    std::vector<std::uint8_t> bytes() const;

private:
    struct Item
    {
        std::uint32_t tick;
        std::vector<std::uint8_t> bytes;
    };
    void add(std::uint32_t tick, std::vector<std::uint8_t> bytes);
    std::vector<Item> items;
};

// A type 1 file (type 0 when there is one track) with the given ticks per
// quarter note.
std::vector<std::uint8_t> write(const std::vector<TrackWriter>& tracks, int ticksPerQuarter);
} // namespace smf
