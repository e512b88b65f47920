#include "instrument/velmora.h"

#include "framework/portable_math.h"

#include <algorithm>
#include <cmath>

std::atomic<std::uint32_t> NoiseSource::randSeed { 1 };

namespace
{
// The multipliers that step the sequence by 0 to 256 values, for the spans
// the processing loop renders.
constexpr int kTabledSteps = 256;
constexpr std::array<std::uint32_t, kTabledSteps + 1> kStepMultipliers = [] {
    std::array<std::uint32_t, kTabledSteps + 1> m {};
    m[0] = 1;
    for (int n = 1; n <= kTabledSteps; ++n)
        m[static_cast<std::size_t>(n)] = m[static_cast<std::size_t>(n - 1)] * NoiseSource::kMultiplier;
    return m;
}();
} // namespace

namespace
{
std::uint32_t stepBy(std::uint32_t state, std::uint32_t n)
{
    std::uint32_t base = NoiseSource::kMultiplier;
    for (; n != 0; n >>= 1)
    {
        if (n & 1u)
            state *= base;
        base *= base;
    }
    return state;
}
} // namespace

std::uint32_t NoiseSource::advance(std::uint32_t state, int n)
{
    if (n >= 0 && n <= kTabledSteps)
        return state * kStepMultipliers[static_cast<std::size_t>(n)];
    return stepBy(state, static_cast<std::uint32_t>(std::max(n, 0)));
}

std::uint32_t NoiseSource::atTimeline(std::int64_t position)
{
    // The multiplier's powers repeat within 2^32 steps: the position's low
    // 32 bits place it exactly. The sequence starts where the shared one does.
    constexpr std::uint32_t kTimelineSeed = 1;
    return stepBy(kTimelineSeed, static_cast<std::uint32_t>(static_cast<std::uint64_t>(position)));
}

std::uint32_t NoiseSource::reserve(int n)
{
    const std::uint32_t multiplier = advance(1, n);
    std::uint32_t start = randSeed.load(std::memory_order_relaxed);
    while (!randSeed.compare_exchange_weak(start, start * multiplier, std::memory_order_relaxed))
    {
    }
    return start;
}

namespace
{
constexpr double kClickCentreHz = 2000.0;
constexpr double kClickBandwidthDivisor = 20.0; // 2 x Q, Q = 10
constexpr double kClickPeakGain = 10.0;
constexpr double kClickExcitationSeconds = 0.01;
constexpr double kAntiDenormalOffset = 1e-13;
constexpr double kTwoPi = 6.283185307179586476925286766559;
} // namespace

void Velmora::setupClick(double rate)
{
    click = ClickFilter {};
    click.d = kAntiDenormalOffset;
    const double w = rate > 0.0 ? kTwoPi * kClickCentreHz / rate : 0.0;
    const double alpha = pmath::sin(w) / kClickBandwidthDivisor;
    const double n = 1.0 / (1.0 + alpha);
    click.b0 = kClickPeakGain * alpha * n;
    click.a1 = 2.0 * pmath::cos(w) * n;
    click.a2 = (alpha - 1.0) * n;
}

void Velmora::OnReset()
{
    Synth::OnReset();
    // The host is not processing while it resets.
    applyPendingParams();
    seqApplyRequests();
    {
        // Room for recording, made where allocating is allowed.
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        for (Sequence* sequence : { &sequenceA, &sequenceB })
            sequence->reserve(sequence->size() + kRecordRoom + kCloseRoom);
    }
    arpSequence.reserve(2 * kArpMaxSteps);
    samplesToNextTick = 0;
    eventQueue.resize(GetBlockSize());

    const double rate = GetSampleRate();
    if (rate == sampleRate)
        return;

    allNotesOff();
    sampleRate = rate;

    // A rate the loop cannot tick at leaves samplesPerTick at 0: silence,
    // and the voices keep the tables of their last usable rate.
    constexpr double kMinRate = 1000.0;
    constexpr double kMaxRate = 1.0e7;
    if (!(rate >= kMinRate && rate <= kMaxRate))
    {
        samplesPerTick = 0;
        return;
    }
    for (auto& voice : voices)
        voice.setSampleRate(rate);
    setupClick(rate);
    samplesPerTick = static_cast<int>(rate / 1000.0);
}

void Velmora::performEvent(const EventMsg& event)
{
    if (event.click)
    {
        clickSamplesLeft = static_cast<int>(std::lround(sampleRate * kClickExcitationSeconds));
        return;
    }
    const int channel = event.status & 0x0F;
    switch (event.status >> 4)
    {
    case 0x8:
        setNoteOff(channel, event.data1, event.fromSequencer);
        break;
    case 0x9: setNoteOn(channel, event.data1, event.data2, event.fromSequencer); break;
    case 0xB:
        // In the arpeggiator modes the pedal has held the arpeggio on arrival;
        // it still sustains live notes, but not the arpeggio's own channel,
        // whose steps would run into each other.
        if (!isArpMode() || channel != kArpChannel)
            setSustain(channel, event.data2 != 0, event.fromSequencer);
        break;
    default: break;
    }
}

void Velmora::ProcessBlock(double** /*inputs*/, double** outputs, int nFrames)
{
    const AudioThreadScope scope(*this);

    // The clock queues the block's sequence events and clicks before any
    // of it is rendered; it needs a tick length to place them.
    if (samplesPerTick > 0)
    {
        if (isSyncToHost())
            setupClockFromHost();
        seqUpdate(std::max(nFrames, 0));
        if (!isSyncToHost())
            blockStart += std::max(nFrames, 0);
    }

    if (nFrames <= 0)
        return;

    outputWritten.fill(0);
    // Never reset by the host (or reset at an unusable rate): nothing can
    // tick, so the block stays silent instead of looping forever.
    if (samplesPerTick <= 0)
    {
        for (int ch = 0; ch < kNumOutputs; ++ch)
            std::fill(outputs[ch], outputs[ch] + nFrames, 0.0);
        return;
    }
    // The block's noise values: laid along the host's timeline while its
    // transport plays, else taken off the shared sequence at once.
    if (timelineNext >= 0)
    {
        noiseCursor = NoiseSource::atTimeline(timelineNext);
        timelineNext += nFrames;
    }
    else
    {
        noiseCursor = NoiseSource::reserve(nFrames);
    }

    // A tick that began in the last block: its events that arrived with this
    // block are due in the rest of it.
    if (samplesToNextTick > 0)
        takeTickEvents();

    int position = 0;
    int remaining = nFrames;
    while (remaining > 0)
    {
        int chunk;
        int tickBase = 0;
        if (samplesToNextTick > 0)
        {
            tickBase = samplesPerTick - samplesToNextTick;
            chunk = std::min(samplesToNextTick, remaining);
            samplesToNextTick = std::max(samplesToNextTick - remaining, 0);
        }
        else
        {
            startTick();
            chunk = samplesPerTick;
            if (chunk > remaining)
            {
                samplesToNextTick = samplesPerTick - remaining;
                chunk = remaining;
            }
        }

        renderChunk(outputs, position, chunk, tickBase);
        position += chunk;
        remaining -= chunk;
    }

    for (int ch = 0; ch < kNumOutputs; ++ch)
    {
        const int written = outputWritten[static_cast<std::size_t>(ch)];
        if (written == 0 && skipSilentOutputs)
            continue;
        std::fill(outputs[ch] + written, outputs[ch] + nFrames, 0.0);
    }
    countHeldNotes();
}

void Velmora::startTick()
{
    if (recording.load(std::memory_order_relaxed) || currentSequence != nullptr)
        recordingTime += samplesPerTick;
    handleMidiEvents();
    // Idle voices have nothing to update; most of them are idle. A track's
    // LFO steps while a voice of the track listens; otherwise the step waits
    // until a voice starts or its settings change.
    std::array<Voice*, kNumVoices> active;
    int numActive = 0;
    unsigned listening = 0;
    forEachVoiceWith(Voice::kActive, [&](int v) {
        Voice& voice = voices[static_cast<std::size_t>(v)];
        active[static_cast<std::size_t>(numActive++)] = &voice;
        listening |= 1u << voice.getTrack();
    });
    for (int t = 0; t < kNumTracks; ++t)
    {
        LFO& lfo = tracks[static_cast<std::size_t>(t)].lfo;
        if (listening & (1u << t))
            lfo.update();
        else
            lfo.skip();
    }
    for (int v = 0; v < numActive; ++v)
        active[static_cast<std::size_t>(v)]->update();
}

// --- Following the host's timeline -------------------------------------------

void Velmora::followTimeline()
{
    const ITimeInfo& time = GetTimeInfo();
    constexpr double kLastPosition = 4.0e18; // within a 64-bit count
    if (!time.mTransportIsRunning || !(time.mSamplePos >= 0.0 && time.mSamplePos < kLastPosition)
        || samplesPerTick <= 0)
    {
        timelineNext = -1;
        return;
    }
    const auto position = static_cast<std::int64_t>(std::llround(time.mSamplePos));
    // Started, relocated, looped, or resumed elsewhere.
    if (position != timelineNext)
        alignToTimeline(position);
    timelineNext = position;
}

void Velmora::alignToTimeline(std::int64_t position)
{
    // Control ticks fall on multiples of their length from the timeline's
    // start: the block starts this far into one.
    const int phase = static_cast<int>(position % samplesPerTick);
    // Events on their way keep their samples. The in-block list counts from
    // the current tick's start, the queue from the next tick's (or from the
    // block's start between ticks); both count from the new tick's now.
    blockEvents.rebase(tickElapsed() - phase);
    eventQueue.rebase(-(samplesToNextTick + phase));
    samplesToNextTick = 0;
    resetIdleState(position / samplesPerTick);
    if (phase > 0)
    {
        // The tick that began before the block; the block runs through its rest.
        startTick();
        samplesToNextTick = samplesPerTick - phase;
    }
}

void Velmora::resetIdleState(std::int64_t tick)
{
    // What nobody hears starts as in a new instance; what sounds is left
    // alone, so pressing play never cuts a note or jumps its modulation.
    unsigned heardTracks = 0;
    bool allIdle = true;
    for (int v = 0; v < kNumVoices; ++v)
    {
        Voice& voice = voices[static_cast<std::size_t>(v)];
        if (voice.isActive())
        {
            heardTracks |= 1u << voice.getTrack();
            allIdle = false;
            continue;
        }
        // Pool voices start on track 1 (their index orders the mix).
        if (v >= kFirstPoolVoice && voice.getTrack() != 0)
            setVoiceParams(0, v);
        voice.resetState();
    }
    for (int t = 0; t < kNumTracks; ++t)
        if (!(heardTracks & (1u << t)))
            tracks[static_cast<std::size_t>(t)].lfo.setPhaseAt(tick);
    if (allIdle)
    {
        // Which voice and which cycling track take the next note.
        noteOnCounter = 0;
        lastChannel = kNoChannel;
        lastNote = -1;
        for (auto& list : channelTracks)
            std::sort(list.begin(), list.end());
    }
    click.x1 = click.x2 = click.y1 = click.y2 = 0.0;
    click.d = kAntiDenormalOffset;
    clickSamplesLeft = 0;
}

void Velmora::prepareOutput(double** outputs, int channel, int start, int length)
{
    int& written = outputWritten[static_cast<std::size_t>(channel)];
    if (written < start + length)
        std::fill(outputs[channel] + written, outputs[channel] + start + length, 0.0);
    written = start + length;
}

void Velmora::renderChunk(double** outputs, int start, int length, int tickBase)
{
    // Event offsets count from the tick's start; this chunk begins tickBase
    // samples into its tick. It renders in spans between the events, so that
    // each voice renders a whole span at a time with its state hot.
    int position = 0;
    while (position < length)
    {
        while (!blockEvents.empty() && blockEvents.front().offset <= tickBase + position)
        {
            const EventMsg event = blockEvents.front();
            blockEvents.pop_front();
            // Live notes and the pedal may start or end recorded notes.
            const int kind = event.status >> 4;
            if (recording.load(std::memory_order_relaxed) && !event.fromSequencer && !event.click
                && (kind == 0x8 || kind == 0x9 || kind == 0xB))
                recordPlayedVoices(event);
            else
                performEvent(event);
        }

        int end = std::min(length, position + kMaxSpan);
        if (!blockEvents.empty())
        {
            const int due = blockEvents.front().offset - tickBase;
            if (due > position && due < end)
                end = due;
        }
        renderSpan(outputs, start + position, end - position);
        position = end;
    }
}

void Velmora::renderSpan(double** outputs, int start, int length)
{
    // Gains and levels set from the other thread take effect per span.
    double gainLeft[kNumTracks];
    double gainRight[kNumTracks];
    for (int t = 0; t < kNumTracks; ++t)
    {
        gainLeft[t] = tracks[static_cast<std::size_t>(t)].gainLeft.load(std::memory_order_relaxed);
        gainRight[t] = tracks[static_cast<std::size_t>(t)].gainRight.load(std::memory_order_relaxed);
    }
    const double master = masterGain.load(std::memory_order_relaxed);

    // Only the outputs that get sound are written: the sum, and the tracks
    // with a sounding voice.
    std::array<Voice*, kNumVoices> sounding;
    int numSounding = 0;
    unsigned soundingTracks = 0;
    bool noiseHeard = false;
    forEachVoiceWith(Voice::kSounding, [&](int v) {
        Voice& voice = voices[static_cast<std::size_t>(v)];
        sounding[static_cast<std::size_t>(numSounding++)] = &voice;
        soundingTracks |= 1u << voice.getTrack();
        noiseHeard = noiseHeard || voice.usesNoise();
    });
    const bool clicking = clickOn.load(std::memory_order_relaxed);

    // The noise runs on while nobody listens, so the values stay where they
    // would be.
    const std::uint32_t noiseStart = noiseCursor;
    noiseCursor = NoiseSource::advance(noiseStart, length);
    noiseSample = NoiseSource::toSample(noiseCursor);
    if (noiseHeard)
    {
        // Four interleaved runs of the sequence, each stepping four values:
        // the same values without a multiply chain through every sample.
        std::uint32_t state[4];
        state[0] = NoiseSource::next(noiseStart);
        for (int k = 1; k < 4; ++k)
            state[k] = NoiseSource::next(state[k - 1]);
        const std::uint32_t step = NoiseSource::advance(1, 4);
        int i = 0;
        for (; i + 4 <= length; i += 4)
            for (int k = 0; k < 4; ++k)
            {
                noise[static_cast<std::size_t>(i + k)] = NoiseSource::toSample(state[k]);
                state[k] *= step;
            }
        for (int k = 0; i < length; ++i, ++k)
            noise[static_cast<std::size_t>(i)] = NoiseSource::toSample(state[k]);
    }
    if (soundingTracks == 0 && !clicking)
        return;

    double* out[kNumOutputs];
    for (int ch = 0; ch < kNumOutputs; ++ch)
        out[ch] = outputs[ch] + start;
    prepareOutput(outputs, 0, start, length);
    prepareOutput(outputs, 1, start, length);
    for (int t = 0; t < kNumTracks; ++t)
        if (soundingTracks & (1u << t))
        {
            prepareOutput(outputs, 2 + 2 * t, start, length);
            prepareOutput(outputs, 3 + 2 * t, start, length);
        }

    // Voices render in groups, then add in index order, each sample's sum
    // built as a running total from 0: the result is the same as adding
    // voice after voice sample by sample, whichever path rendered them.
    auto mix = [&](const Voice& voice, const double* __restrict voiceOut) {
        const int t = voice.getTrack();
        const double gl = gainLeft[t];
        const double gr = gainRight[t];
        double* __restrict sumLeft = out[0];
        double* __restrict sumRight = out[1];
        double* __restrict trackLeft = out[2 + 2 * t];
        double* __restrict trackRight = out[3 + 2 * t];
        for (int i = 0; i < length; ++i)
        {
            const double s = voiceOut[i] * master;
            const double left = s * gl;
            const double right = s * gr;
            sumLeft[i] += left;
            sumRight[i] += right;
            trackLeft[i] += left;
            trackRight[i] += right;
        }
    };
    // Eight voices at a time in vector lanes; a few left over cost less
    // through the scalar code, which gives the same bits.
    const VoiceLanes::Path path = VoiceLanes::active();
    int laned = 0;
    while (path != VoiceLanes::Path::kScalar && numSounding - laned >= VoiceLanes::kMinVoices)
    {
        const int count = std::min(VoiceLanes::kLanes, numSounding - laned);
        Voice* const* group = sounding.data() + laned;
        VoiceLanes::render(path, group, count, noise.data(), length, laneBuffer.data());
        for (int k = 0; k < count; ++k)
            mix(*group[k], laneBuffer.data() + k * VoiceLanes::kMaxSamples);
        laned += count;
    }
    {
        Voice* group[kVoiceGroup];
        int grouped = 0;
        auto flush = [&] {
            double* columns = laneBuffer.data();
            constexpr int kColumn = VoiceLanes::kMaxSamples;
            if (grouped == kVoiceGroup)
                Voice::render4(group, noise.data(), length, columns, columns + kColumn, columns + 2 * kColumn,
                               columns + 3 * kColumn);
            else
                VoiceLanes::renderEach(path, group, grouped, noise.data(), length, columns);
            for (int g = 0; g < grouped; ++g)
                mix(*group[g], columns + g * kColumn);
            grouped = 0;
        };
        for (int n = laned; n < numSounding; ++n)
        {
            group[grouped++] = sounding[static_cast<std::size_t>(n)];
            if (grouped == kVoiceGroup)
                flush();
        }
        flush();
    }

    if (clickOn.load(std::memory_order_relaxed))
    {
        const double clickGain = master * clickLevel.load(std::memory_order_relaxed);
        auto& c = click;
        for (int i = 0; i < length; ++i)
        {
            double x = 0.0;
            if (clickSamplesLeft > 0)
            {
                x = 1.0;
                --clickSamplesLeft;
            }
            const double y = c.b0 * (x - (c.x2 + c.d)) + c.a1 * (c.y1 + c.d) + c.a2 * (c.y2 + c.d);
            c.x2 = c.x1 + c.d;
            c.x1 = x;
            c.y2 = c.y1 + c.d;
            c.y1 = y;
            c.d = -c.d;
            out[0][i] += y * clickGain;
            out[1][i] += y * clickGain;
        }
    }
}
