// Writes the demo song that velmora-render plays when there is no display:
// five bars in A minor (Am, F, C, G, Am) with a bass line, chords and a
// melody on their own MIDI channels, a mod-wheel swell and a pitch-bend fall
// on the last note. With the default set-up every track listens to every
// channel and successive notes cycle over the six tracks, so the bass, the
// three chord notes and the melody (five at most) sound on five tracks at once.
//
// The parts keep apart in pitch (bass up to 52, chords 55 to 65, melody from
// 69 up): a note-off releases every track that holds its note number.

#include "tools/smf.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
constexpr int kTicksPerQuarter = 480;
constexpr int kBeat = kTicksPerQuarter;
constexpr int kEighth = kBeat / 2;
constexpr int kBar = 4 * kBeat;
constexpr int kBars = 5;
constexpr double kTempo = 100.0;
// Each note ends this much early, so that its note-off comes before the next
// note-on even where the parts meet on one tick.
constexpr int kGap = 24;

constexpr int kBassChannel = 0;
constexpr int kChordChannel = 1;
constexpr int kMelodyChannel = 2;
constexpr int kModWheel = 1;
constexpr int kBendCentre = 8192;

struct Note
{
    int start;  // ticks from the start of the bar
    int length; // ticks
    int note;
    int velocity;
};

void play(smf::TrackWriter& track, int channel, int barStart, const Note& n)
{
    const auto on = static_cast<std::uint32_t>(barStart + n.start);
    track.noteOn(on, channel, n.note, n.velocity);
    track.noteOff(on + static_cast<std::uint32_t>(n.length - kGap), channel, n.note);
}

smf::TrackWriter conductor()
{
    smf::TrackWriter track;
    track.name("Velmora demo");
    track.timeSignature(0, 4, 2);
    track.tempo(0, kTempo);
    // A ritardando through the last bar.
    const double slowing[] = { 96.0, 90.0, 82.0, 74.0 };
    for (int beat = 0; beat < 4; ++beat)
        track.tempo(static_cast<std::uint32_t>((kBars - 1) * kBar + beat * kBeat), slowing[beat]);
    return track;
}

smf::TrackWriter bass()
{
    const int q = kBeat, e = kEighth;
    // One bar per chord: root, a push on the off-beat, a walk up and back.
    const std::vector<std::vector<Note>> bars = {
        { { 0, q, 45, 110 }, { q, e, 45, 90 }, { q + e, e, 48, 95 }, { 2 * q, q, 52, 105 }, { 3 * q, q, 48, 95 } },
        { { 0, q, 41, 110 }, { q, e, 41, 90 }, { q + e, e, 45, 95 }, { 2 * q, q, 48, 105 }, { 3 * q, q, 45, 95 } },
        { { 0, q, 36, 110 }, { q, e, 36, 90 }, { q + e, e, 40, 95 }, { 2 * q, q, 43, 105 }, { 3 * q, q, 40, 95 } },
        { { 0, q, 43, 110 }, { q, e, 43, 90 }, { q + e, e, 47, 95 }, { 2 * q, q, 50, 105 }, { 3 * q, q, 47, 95 } },
        { { 0, 3 * q, 45, 110 } },
    };
    smf::TrackWriter track;
    track.name("Bass");
    for (int b = 0; b < kBars; ++b)
        for (const Note& n : bars[static_cast<std::size_t>(b)])
            play(track, kBassChannel, b * kBar, n);
    return track;
}

smf::TrackWriter chords()
{
    const std::vector<std::vector<int>> voicings = {
        { 57, 60, 64 }, // Am
        { 57, 60, 65 }, // F
        { 55, 60, 64 }, // C
        { 55, 59, 62 }, // G
        { 57, 60, 64 }, // Am
    };
    smf::TrackWriter track;
    track.name("Chords");
    for (int b = 0; b < kBars; ++b)
    {
        for (const int note : voicings[static_cast<std::size_t>(b)])
        {
            if (b + 1 < kBars)
            {
                // On the one, then pushed onto the off-beat of two.
                play(track, kChordChannel, b * kBar, { 0, 3 * kEighth, note, 96 });
                play(track, kChordChannel, b * kBar, { 3 * kEighth, 5 * kEighth, note, 84 });
            }
            else
            {
                play(track, kChordChannel, b * kBar, { 0, 3 * kBeat, note, 96 });
            }
        }
    }
    return track;
}

smf::TrackWriter melody()
{
    const int q = kBeat, e = kEighth;
    const std::vector<std::vector<Note>> bars = {
        { { q, e, 76, 100 }, { q + e, e, 74, 92 }, { 2 * q, q, 72, 100 }, { 3 * q, e, 71, 90 },
          { 3 * q + e, e, 72, 94 } },
        { { 0, q + e, 69, 104 }, { q + e, e, 72, 92 }, { 2 * q, q, 77, 108 }, { 3 * q, q, 76, 98 } },
        { { 0, e, 76, 96 }, { e, e, 74, 90 }, { 2 * e, e, 72, 92 }, { 3 * e, e, 74, 94 }, { 2 * q, q, 76, 104 },
          { 3 * q, q, 79, 110 } },
        { { 0, q + e, 74, 104 }, { q + e, e, 71, 92 }, { 2 * q, 2 * q, 74, 108 } },
        { { 0, e, 72, 100 }, { e, e, 71, 92 }, { q, 3 * q, 69, 104 } },
    };
    smf::TrackWriter track;
    track.name("Melody");
    track.controller(0, kMelodyChannel, kModWheel, 0);
    track.pitchBend(0, kMelodyChannel, kBendCentre);
    for (int b = 0; b < kBars; ++b)
        for (const Note& n : bars[static_cast<std::size_t>(b)])
            play(track, kMelodyChannel, b * kBar, n);

    // Vibrato swells in over the long D of bar 4 and fades on the last bar's
    // first beat.
    const int swellStart = 3 * kBar + 2 * kBeat;
    constexpr int kSwellSteps = 16;
    constexpr int kSwellTop = 96;
    for (int i = 0; i <= kSwellSteps; ++i)
        track.controller(static_cast<std::uint32_t>(swellStart + i * 2 * kBeat / kSwellSteps), kMelodyChannel,
                         kModWheel, kSwellTop * i / kSwellSteps);
    constexpr int kFadeSteps = 8;
    for (int i = 1; i <= kFadeSteps; ++i)
        track.controller(static_cast<std::uint32_t>(4 * kBar + i * kBeat / kFadeSteps), kMelodyChannel, kModWheel,
                         kSwellTop * (kFadeSteps - i) / kFadeSteps);

    // The last A falls a semitone (a quarter of the default four-semitone
    // range) over the final beat, once the band has stopped; the wheel goes
    // back to the centre after the note has ended.
    const int fallStart = 4 * kBar + 3 * kBeat;
    constexpr int kFallSteps = 12;
    constexpr int kFallDepth = 2048;
    for (int i = 1; i <= kFallSteps; ++i)
        track.pitchBend(static_cast<std::uint32_t>(fallStart + i * (kBeat - kGap) / kFallSteps), kMelodyChannel,
                        kBendCentre - kFallDepth * i / kFallSteps);
    track.pitchBend(static_cast<std::uint32_t>(kBars * kBar + kEighth), kMelodyChannel, kBendCentre);
    return track;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT.mid\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> bytes =
        smf::write({ conductor(), bass(), chords(), melody() }, kTicksPerQuarter);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
