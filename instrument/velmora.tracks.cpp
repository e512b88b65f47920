// Tracks: the current track, MIDI channels and the per-channel track lists,
// program linking between tracks, and the configuration templates.

#include "instrument/velmora.h"

#include <algorithm>

namespace
{
const char* const kConfigurationApplied = "Configuration applied.";

} // namespace

// Track numbers outside 0 to kNumTracks-1 are ignored; displayDirty is raised only after the new
// track is stored.
void Velmora::setTrack(int track)
{
    if (track < 0 || track >= kNumTracks)
        return;
    currentTrack.store(track);
    displayDirty.store(true);
}

// Asking for the channel the track already has returns at once, so its notes keep sounding.
// Otherwise the track's notes are turned off before the change. While the track is sequenced, its
// channel stays its own index t.
void Velmora::setTrackChannel(int t, int ch)
{
    if (t < 0 || t >= kNumTracks || ch < 0 || ch > kChannelOff)
        return;
    TrackState& track = tracks[static_cast<std::size_t>(t)];
    if (track.channel.load() == ch)
        return;

    allNotesOffForTrack(t);
    track.channel.store(static_cast<std::uint8_t>(track.seqActive ? t : ch));

    // The lists follow the requested channel, even while a sequence holds
    // the track on its own index. Capacity for all tracks is reserved at
    // construction, so this never allocates on the audio thread.
    const auto entry = static_cast<std::uint8_t>(t);
    for (int list = 0; list < 16; ++list)
    {
        auto& tracksOfChannel = channelTracks[static_cast<std::size_t>(list)];
        const auto found = std::find(tracksOfChannel.begin(), tracksOfChannel.end(), entry);
        // kChannelAll puts the track in all 16 lists. Example: t=2, ch=5 adds 2 to list 5 if it is
        // missing there, and drops 2 from every other list.
        const bool wanted = ch == kChannelAll || ch == list;
        if (wanted && found == tracksOfChannel.end())
            tracksOfChannel.push_back(entry);
        else if (!wanted && found != tracksOfChannel.end())
            tracksOfChannel.erase(found);
    }
}

// True only when no track resolves to kArpChannel. A sequenced track counts as channel t, so it
// matches only when its index equals kArpChannel.
bool Velmora::isNoArpTrackSet() const
{
    // From the parameters, as the menus read it: a track's channel follows its
    // parameter only at the next block, which a stopped host never runs.
    for (int t = 0; t < kNumTracks; ++t)
    {
        const int channel = tracks[static_cast<std::size_t>(t)].seqActive
                              ? t
                              : GetParam(trackParam(t, kTrackChannel))->Int();
        if (channel == kArpChannel)
            return false;
    }
    return true;
}

bool Velmora::isTrackLinked(int a, int b) const
{
    // A track is never linked to itself, and an index out of range is never linked.
    if (a == b || a < 0 || b < 0 || a >= kNumTracks || b >= kNumTracks)
        return false;
    if (isLinkSuspended() || !GetParam(kLinkPrograms)->Bool())
        return false;
    const TrackState& ta = tracks[static_cast<std::size_t>(a)];
    const TrackState& tb = tracks[static_cast<std::size_t>(b)];
    // Tracks are linked when both are armed, or when neither is sequenced nor armed. One armed
    // track beside a free one is not linked.
    if (ta.recArmed && tb.recArmed)
        return true;
    return !ta.seqActive && !ta.recArmed && !tb.seqActive && !tb.recArmed;
}

int Velmora::getConfigTemplate() const
{
    const auto& templates = getConfigTemplates();
    for (std::size_t i = 0; i < templates.size(); ++i)
    {
        const ConfigTemplate& config = templates[i];
        bool matches = true;
        // A sequenced track matches any template. This inner loop stops at the first track that
        // does not match.
        for (int t = 0; t < kNumTracks && matches; ++t)
        {
            const auto at = static_cast<std::size_t>(t);
            matches = tracks[at].seqActive
                   || (GetParam(trackParam(t, kTrackChannel))->Int() == config.channel[at]
                       && GetParam(trackParam(t, kTrackMode))->Int() == config.mode[at]
                       && GetParam(trackParam(t, kTrackCycle))->Int() == config.cycle[at]);
        }
        if (matches)
            return static_cast<int>(i);
    }
    // Returns size plus one when nothing matches, so 4 templates give 5. The value size itself is
    // never returned.
    return static_cast<int>(templates.size()) + 1;
}

void Velmora::setConfigTemplate(int index)
{
    const auto& templates = getConfigTemplates();
    if (index < 0 || index >= static_cast<int>(templates.size()))
        return;
    const ConfigTemplate config = templates[static_cast<std::size_t>(index)];
    // Read once, before any parameter changes, so every track is judged against the state from
    // before the template.
    const bool arpTrackSet = !isNoArpTrackSet();
    for (int t = 0; t < kNumTracks; ++t)
    {
        const bool sequenced = tracks[static_cast<std::size_t>(t)].seqActive;
        // For every track but the last, a sequenced track is skipped only while an arp track is
        // set. The last track is applied when it is not sequenced, or when neither arp mode nor an
        // arp track is set.
        const bool apply = t < kNumTracks - 1
                             ? !(sequenced && arpTrackSet)
                             : !sequenced || (!isArpMode() && !arpTrackSet);
        if (!apply)
            continue;
        const auto at = static_cast<std::size_t>(t);
        setParamValue(trackParam(t, kTrackChannel), config.channel[at]);
        setParamValue(trackParam(t, kTrackMode), config.mode[at]);
        setParamValue(trackParam(t, kTrackCycle), config.cycle[at]);
    }
    showMessage(kConfigurationApplied, kMessageSuccess);
    displayDirty.store(true);
}

void Velmora::resetConfig()
{
    for (int t = 0; t < kNumTracks; ++t)
    {
        // Only these four parameters go back to their defaults. Channel, mode and cycle keep their
        // values.
        for (int k : { kTrackTune, kTrackTranspose, kTrackVolume, kTrackPanorama })
        {
            const int index = trackParam(t, k);
            setParamValue(index, GetParam(index)->GetDefault());
        }
    }
    IHostDelegate* host = GetHostDelegate();
    IEditorDelegate* editor = GetEditorDelegate();
    // Every parameter's normalized value is then sent to the host and the editor, whichever of
    // them exists.
    for (int index = 0; index < kNumParams; ++index)
    {
        const double normalized = GetParam(index)->GetNormalized();
        if (host != nullptr)
            host->InformHostOfParamChange(index, normalized);
        if (editor != nullptr)
            editor->SetControlValue(index, normalized);
    }
}
