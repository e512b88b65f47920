#pragma once

// The benchmarks' workloads: chords struck every second, and a song, a bar
// of 2 s at 48 kHz, looped, in which each of the six tracks plays a factory
// program on its own channel, one voice per note ("Single"). The host
// benchmark plays them through the plug-ins (the peers play the same notes
// with their one sound); the voice benchmark plays them through the
// instrument alone, to see where its time goes.

#include <cmath>
#include <vector>

namespace bench
{
struct SongPart
{
    int program;           // factory program
    double noteSeconds;    // from one note to the next
    double heldSeconds;    // each note's length
    std::vector<std::vector<int>> steps; // the notes struck together, step by step
};

constexpr double kSongRate = 48000.0;

// The chords the benchmarks strike beside the song: up to 16 keys spread over
// four octaves, each once, struck every second and held 0.8 s.
inline const int kChordNotes[] = { 60, 64, 67, 72, 48, 55, 76, 79, 52, 84, 43, 36, 40, 57, 62, 69 };
constexpr int kStrikePeriodSamples = 48000;
constexpr int kHoldSamples = 38400;
constexpr int kSongBarSamples = 96000;
constexpr int kSongTracks = 6;

inline const SongPart kSong[kSongTracks] = {
    { 4, 0.25, 0.2, { { 36 }, { 36 }, { 43 }, { 36 }, { 48 }, { 36 }, { 43 }, { 46 } } }, // ACID BASS
    { 50, 2.0, 1.9, { { 60, 64, 67 } } },                                             // WARM PAD
    { 15, 0.5, 0.45, { { 72 }, { 74 }, { 76 }, { 79 } } },                            // SAW LEAD
    { 39, 1.0, 0.95, { { 55, 59, 62 }, { 53, 57, 60 } } },                            // STRINGS
    { 42, 0.125, 0.1, { { 67 }, { 71 }, { 74 }, { 79 } } },                           // PIZZICATO
    { 78, 0.5, 0.1, { { 36 } } },                                                     // KICK DRUM
};

struct SongEvent
{
    int sample; // within the bar
    int channel; // 1 to 6
    int note;
    bool on;
};

inline const std::vector<SongEvent>& songEvents()
{
    static const std::vector<SongEvent> events = [] {
        std::vector<SongEvent> all;
        for (int t = 0; t < kSongTracks; ++t)
        {
            const SongPart& part = kSong[t];
            const int count = static_cast<int>(std::lround(2.0 / part.noteSeconds));
            for (int k = 0; k < count; ++k)
                for (int note : part.steps[static_cast<size_t>(k) % part.steps.size()])
                {
                    const int on = static_cast<int>(std::lround(k * part.noteSeconds * kSongRate));
                    all.push_back({ on, t + 1, note, true });
                    all.push_back(
                        { on + static_cast<int>(std::lround(part.heldSeconds * kSongRate)), t + 1, note, false });
                }
        }
        return all;
    }();
    return events;
}

// Notes held at once on average through the bar.
inline double songHeldNotes()
{
    double held = 0.0;
    for (const SongPart& part : kSong)
    {
        const double perStep = static_cast<double>(part.steps[0].size());
        held += perStep * part.heldSeconds / part.noteSeconds;
    }
    return held;
}
} // namespace bench
