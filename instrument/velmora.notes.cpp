// Note assignment: which voices play a note, by the tracks listening on its
// channel and their voice modes.

#include "instrument/velmora.h"

namespace
{
// These are values of a track's voiceMode. 1 plays each note on pool voices. 2 makes a non-poly
// track play legato while more than one key is held.
constexpr int kPolyphonic = 1;
constexpr int kLegato = 2;
// While an arpeggiator mode is on, stackNoteOverTracks uses only this track.
constexpr int kArpTrack = 5;
// Unison copies and stacked tracks spread from -5 pitch units in steps of 2.
constexpr int kFirstDetune = -5;
constexpr int kDetuneStep = 2;
// Six copies starting at -5 in steps of 2 give -5, -3, -1, 1, 3 and 5, centred on the played
// pitch.
constexpr int kUnisonCopies = 6;
} // namespace

bool Velmora::isStackMode() const
{
    const int mode = getVelmoraMode();
    return mode == kModeStackA || mode == kModeStackB;
}

bool Velmora::isArpMode() const
{
    const int mode = getVelmoraMode();
    return mode == kModeArpUpDown || mode == kModeArpAssign;
}

bool Velmora::isUnison(int track) const
{
    // Unison is read from the track's stored voice-mode parameter value and is on at 0.5 or above.
    // The voiceMode field used elsewhere separately decides poly, mono or legato.
    return trackVoiceValues[static_cast<std::size_t>(track)][Voice::kVoiceMode] >= 0.5;
}

Velmora::TrackList Velmora::listeningTracks(int channel) const
{
    // This returns a copy in list order, so callers walk a fixed snapshot of the channel's tracks.
    TrackList list;
    for (const std::uint8_t t : channelTracks[static_cast<std::size_t>(channel)])
        list.track[static_cast<std::size_t>(list.count++)] = t;
    return list;
}

// Sequencer notes reach only tracks whose channel setting equals the note's channel. Live notes
// reach any listening track that the sequencer is not currently driving.
bool Velmora::isEligible(int track, int channel, bool fromSequencer) const
{
    const TrackState& state = tracks[static_cast<std::size_t>(track)];
    if (fromSequencer)
        return state.channel.load() == channel;
    return !state.seqActive;
}

void Velmora::clearAssignments()
{
    // Collected note-ons and releases are dropped here. pendingData keeps stale entries, but they
    // are only read where pending is set.
    pending.fill(false);
    releaseCount = 0;
}

void Velmora::setNoteOn(int channel, int note, int velocity, bool fromSequencer)
{
    // Channels outside 0-15 are ignored.
    if (channel < 0 || channel > 15)
        return;
    // A note the tuning source filters out is not in its scale: not played,
    // not even held.
    if (noteShouldBeSkipped(note))
        return;
    // Only live notes count as held keys. Sequencer notes therefore never make a note legato and
    // never become a return target on note-off.
    if (!fromSequencer)
        addPressedKey(channel, note, velocity);
    // Assignment only marks voices as pending. playVoices then starts them, so a voice chosen
    // twice in one call starts once.
    assignNoteToVoices(channel, note, velocity, fromSequencer);
    playVoices();
}

void Velmora::assignNoteToVoices(int channel, int note, int velocity, bool fromSequencer)
{
    // Assignment starts from an empty pending set, because stale marks would make setVoiceData
    // ignore the new data.
    clearAssignments();
    auto& list = channelTracks[static_cast<std::size_t>(channel)];

    // Cycling tracks take successive notes in turn: the first of them moves
    // to the end of the channel's list.
    int cycling = 0;
    for (const std::uint8_t t : list)
        cycling += tracks[t].cycle ? 1 : 0;
    // With fewer than two cycling tracks there is nothing to rotate. Example: cycling tracks 1 and
    // 3 in [0, 1, 2, 3] become [0, 2, 3, 1], so the next note is first offered to track 3.
    if (cycling >= 2)
    {
        const bool validLast = lastChannel >= 0 && lastChannel <= 15 && lastNote >= 0;
        const bool another = note != lastNote || channel != lastChannel;
        // Repeating the same key rotates only in an arpeggiator mode. Otherwise a rotation needs a
        // different note after a valid previous one.
        const bool repeatedInArp = !another && note >= 0 && isArpMode();
        if ((another && validLast) || repeatedInArp)
        {
            for (auto it = list.begin(); it != list.end(); ++it)
            {
                if (tracks[*it].cycle)
                {
                    const std::uint8_t first = *it;
                    // erase invalidates the iterator, so the loop must break right after it.
                    list.erase(it);
                    list.push_back(first); // capacity reserved: no allocation
                    break;
                }
            }
        }
    }
    // These are remembered for the next call's rotation test.
    lastChannel = channel;
    lastNote = note;

    // setNoteOn has already counted the new key, so legato needs at least one other held key.
    const int keys = getPressedKeyCount(channel);
    // taken marks that some cycling track, poly or mono, has accepted this note. firstBusy is the
    // first cycling mono track passed over because its gate was open.
    bool taken = false;
    int firstBusy = -1;
    for (const std::uint8_t t : list)
    {
        if (!isEligible(t, channel, fromSequencer))
            continue;
        const TrackState& track = tracks[t];
        const bool legato = track.voiceMode == kLegato && keys > 1;
        const VoiceData data { t, note, velocity, 0, legato };
        const bool poly = track.voiceMode == kPolyphonic;

        // In a stack mode every eligible track plays the note undetuned. Poly tracks go through
        // the pool; the others use the voice whose index equals the track.
        if (isStackMode())
        {
            if (poly)
                assignPolyNote(data, true);
            else
                setVoiceData(t, data);
            continue;
        }
        // Unison is ignored for a mono track under sequencer control. A poly unison track spreads
        // the note over six detuned pool voices. A mono one stacks it over the channel's tracks
        // and ends the loop, since those tracks are then served.
        if (!(!poly && track.seqActive) && isUnison(t))
        {
            if (poly)
            {
                assignUnisonNotes(t, note, velocity, legato);
                continue;
            }
            stackNoteOverTracks(channel, note, velocity, legato);
            break;
        }
        // Non-cycling poly tracks always play; of the cycling ones, only the first reached does.
        if (poly)
        {
            if (!track.cycle)
                assignPolyNote(data, true);
            else if (!taken)
            {
                assignPolyNote(data, true);
                taken = true;
            }
            continue;
        }
        if (!track.cycle)
        {
            setVoiceData(t, data);
        }
        else if (!taken)
        {
            // A cycling mono track that is still gated is skipped in favour of a later free one.
            if (voices[t].isGateOpen())
            {
                if (firstBusy < 0)
                    firstBusy = t;
            }
            else
            {
                setVoiceData(t, data);
                taken = true;
            }
        }
    }

    // All cycling mono tracks were busy, so the first one passed over takes the note. Example:
    // with cycling tracks 2 and 4 both gated, voice 2 gets the note.
    if (firstBusy >= 0 && !taken)
    {
        const bool legato = tracks[static_cast<std::size_t>(firstBusy)].voiceMode == kLegato && keys > 1;
        setVoiceData(firstBusy, VoiceData { static_cast<std::uint8_t>(firstBusy), note, velocity, 0, legato });
    }
}

// Each track on the channel that the sequencer is not driving plays the note on its own voice,
// detuned by -5, -3, -1 and onward in list order. In an arpeggiator mode only kArpTrack is used.
void Velmora::stackNoteOverTracks(int channel, int note, int velocity, bool legato)
{
    int detune = kFirstDetune;
    for (const std::uint8_t u : channelTracks[static_cast<std::size_t>(channel)])
    {
        if (tracks[u].seqActive || (isArpMode() && u != kArpTrack))
            continue;
        setVoiceData(u, VoiceData { u, note, velocity, detune, legato });
        detune += kDetuneStep;
    }
}

// With reuse, a pool voice already holding this track and note is retriggered instead of doubling
// the note. Otherwise the first pool voice that is neither pending nor sounding is taken, and
// failing that, the one with the lowest getOrder value.
void Velmora::assignPolyNote(const VoiceData& data, bool reuse)
{
    if (reuse)
    {
        for (int v = kFirstPoolVoice; v < kNumVoices; ++v)
        {
            const Voice& voice = voices[static_cast<std::size_t>(v)];
            if (voice.getTrack() == data.track && voice.getNote() == data.note)
            {
                setVoiceData(v, data);
                return;
            }
        }
    }
    for (int v = kFirstPoolVoice; v < kNumVoices; ++v)
    {
        if (!pending[static_cast<std::size_t>(v)] && !voices[static_cast<std::size_t>(v)].isSounding())
        {
            setVoiceData(v, data);
            return;
        }
    }
    // Every pool voice busy: the oldest note gives way.
    int oldest = kFirstPoolVoice;
    for (int v = kFirstPoolVoice + 1; v < kNumVoices; ++v)
    {
        if (voices[static_cast<std::size_t>(v)].getOrder() < voices[static_cast<std::size_t>(oldest)].getOrder())
            oldest = v;
    }
    setVoiceData(oldest, data);
}

// Only the first copy may reuse a voice. The rest pass reuse as false so they cannot all land on
// that same voice; each looks for a free or oldest one instead.
void Velmora::assignUnisonNotes(int track, int note, int velocity, bool legato)
{
    const auto t = static_cast<std::uint8_t>(track);
    assignPolyNote(VoiceData { t, note, velocity, kFirstDetune, legato }, true);
    for (int copy = 1; copy < kUnisonCopies; ++copy)
        assignPolyNote(VoiceData { t, note, velocity, kFirstDetune + copy * kDetuneStep, legato }, false);
}

// The first assignment to a voice in a round wins, and later ones are ignored until
// clearAssignments. A voice that belonged to another track is rebound at once.
void Velmora::setVoiceData(int voice, const VoiceData& data)
{
    const auto v = static_cast<std::size_t>(voice);
    if (voices[v].getTrack() != data.track)
        setVoiceParams(data.track, voice);
    if (!pending[v])
    {
        pending[v] = true;
        pendingData[v] = data;
    }
}

// Points the voice at the track's LFO outputs, pitch bend and tuning, then copies every one of the
// track's voice parameter values into it.
void Velmora::setVoiceParams(int track, int voice)
{
    TrackState& state = tracks[static_cast<std::size_t>(track)];
    Voice& v = voices[static_cast<std::size_t>(voice)];
    v.bind(this, track, state.lfo.getOutputs(), &state.pitchBend, &state.tune);
    const auto& values = trackVoiceValues[static_cast<std::size_t>(track)];
    for (int d = 0; d < kNumVoiceParams; ++d)
        v.setParam(d, values[static_cast<std::size_t>(d)]);
}

void Velmora::playVoices()
{
    for (int v = 0; v < kNumVoices; ++v)
    {
        if (!pending[static_cast<std::size_t>(v)])
            continue;
        // A voice that is both released and restarted in this round is taken off the release list
        // by moving the last entry into its place. It is therefore started rather than released.
        for (int i = 0; i < releaseCount; ++i)
        {
            if (releaseList[static_cast<std::size_t>(i)] == v)
            {
                releaseList[static_cast<std::size_t>(i)] = releaseList[static_cast<std::size_t>(--releaseCount)];
                break;
            }
        }
        const VoiceData& data = pendingData[static_cast<std::size_t>(v)];
        Voice& voice = voices[static_cast<std::size_t>(v)];
        if (voice.getTrack() != data.track)
            setVoiceParams(data.track, v);
        // The track's LFO may have been left behind while nobody listened.
        tracks[data.track].lfo.catchUp();
        // Each start gets the next noteOnCounter value.
        voice.setNoteOn(data, noteOnCounter++, tracks[data.track].transpose);
    }
    // Releases follow all starts, and only voices that were not restarted remain listed.
    for (int i = 0; i < releaseCount; ++i)
        voices[static_cast<std::size_t>(releaseList[static_cast<std::size_t>(i)])].setNoteOff(false);
    // What was played is forgotten, so that a note-off reaching several
    // tracks starts, releases and reports each voice once.
    clearAssignments();
}

void Velmora::setNoteOff(int channel, int note, bool fromSequencer)
{
    if (channel < 0 || channel > 15)
        return;
    // Comparing the counts before and after tells whether this note was a held key at all.
    const int keysBefore = getPressedKeyCount(channel);
    removePressedKey(channel, note);
    // A filtered note that neither holds a key nor sounds never started; its
    // note-off must not hand a monophonic track back to another held key.
    if (getPressedKeyCount(channel) == keysBefore && noteShouldBeSkipped(note))
    {
        bool sounding = false;
        // Any voice of any track with an open gate on this note counts.
        for (const Voice& voice : voices)
            sounding = sounding || (voice.isGateOpen() && voice.getNote() == note);
        if (!sounding)
            return;
    }
    clearAssignments();

    for (const int t : listeningTracks(channel))
    {
        if (!isEligible(t, channel, fromSequencer))
            continue;
        // Every voice of this track on the note is listed once for release.
        for (int v = 0; v < kNumVoices; ++v)
        {
            const Voice& voice = voices[static_cast<std::size_t>(v)];
            if (voice.getTrack() != t || voice.getNote() != note)
                continue;
            bool listed = false;
            for (int r = 0; r < releaseCount && !listed; ++r)
                listed = releaseList[static_cast<std::size_t>(r)] == v;
            if (!listed)
                releaseList[static_cast<std::size_t>(releaseCount++)] = v;
        }

        int lowest = 0;
        int velocity = 0;
        const TrackState& track = tracks[static_cast<std::size_t>(t)];
        // A non-poly track with keys still held returns to the lowest one. In a stack mode it does
        // so on its own voice; as live mono unison it re-stacks. That voice becomes pending, so
        // playVoices takes it off the release list. Example: with keys 60 and 64 held on a stack
        // track, releasing 64 moves its voice to 60.
        if (track.voiceMode != kPolyphonic && getLowestPressedKey(channel, lowest, velocity))
        {
            const bool legato = getPressedKeyCount(channel) > 1;
            if (isStackMode())
                setVoiceData(t, VoiceData { static_cast<std::uint8_t>(t), lowest, velocity, 0, legato });
            else if (!track.seqActive && isUnison(t) && !fromSequencer)
                stackNoteOverTracks(channel, lowest, velocity, legato);
        }
        // Voices are played per track, so each track's releases and returns are settled and
        // cleared before the next track.
        playVoices();
    }
}

// Sustain reaches tracks differently from notes: live sustain also reaches tracks set to
// kChannelAll. Every voice bound to a reached track takes the pedal state.
void Velmora::setSustain(int channel, bool on, bool fromSequencer)
{
    for (int t = 0; t < kNumTracks; ++t)
    {
        const TrackState& track = tracks[static_cast<std::size_t>(t)];
        const int trackChannel = track.channel.load();
        const bool listens = fromSequencer ? trackChannel == channel
                                           : !track.seqActive && (trackChannel == channel || trackChannel == kChannelAll);
        if (!listens)
            continue;
        for (auto& voice : voices)
            if (voice.getTrack() == t)
                voice.setSustain(on);
    }
}

void Velmora::allNotesOffForTrack(int track)
{
    for (auto& voice : voices)
        if (voice.getTrack() == track)
            voice.setNoteOff(true);
    // Ending the arpeggiator track's notes also drops the arpeggiator hold.
    if (track == kArpTrack)
        arpHold.store(false);
}

void Velmora::allNotesOffForChannel(int channel)
{
    if (channel < 0 || channel > 15)
        return;
    for (const int t : listeningTracks(channel))
        allNotesOffForTrack(t);
    // The hold is also dropped for kArpChannel, whether or not the arpeggiator track listens on
    // it.
    if (channel == kArpChannel)
        arpHold.store(false);
}
