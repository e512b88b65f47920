#include "instrument/velmora.h"

#include <algorithm>
#include <cmath>

std::atomic<std::uint32_t> NoiseSource::randSeed { 1 };

std::uint32_t NoiseSource::reserve(int n)
{
    std::uint32_t multiplier = 1;
    std::uint32_t base = kMultiplier;
    for (unsigned e = static_cast<unsigned>(std::max(n, 0)); e != 0; e >>= 1)
    {
        if (e & 1u)
            multiplier *= base;
        base *= base;
    }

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
    const double alpha = std::sin(w) / kClickBandwidthDivisor;
    const double n = 1.0 / (1.0 + alpha);
    click.b0 = kClickPeakGain * alpha * n;
    click.a1 = 2.0 * std::cos(w) * n;
    click.a2 = (alpha - 1.0) * n;
}

void Velmora::OnReset()
{
    samplesToNextTick = 0;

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
    // Notes and the sustain pedal are performed here once note assignment
    // exists; until then only the metronome click reaches this list.
    if (event.click)
        clickSamplesLeft = static_cast<int>(std::lround(sampleRate * kClickExcitationSeconds));
}

void Velmora::ProcessBlock(double** /*inputs*/, double** outputs, int nFrames)
{
    if (nFrames <= 0)
        return;

    // Never reset by the host (or reset at an unusable rate): nothing can
    // tick, so the block stays silent instead of looping forever.
    if (samplesPerTick <= 0)
    {
        for (int ch = 0; ch < kNumOutputs; ++ch)
            std::fill(outputs[ch], outputs[ch] + nFrames, 0.0);
        return;
    }

    int position = 0;
    int remaining = nFrames;
    while (remaining > 0)
    {
        int chunk;
        if (samplesToNextTick > 0)
        {
            chunk = std::min(samplesToNextTick, remaining);
            samplesToNextTick = std::max(samplesToNextTick - remaining, 0);
        }
        else
        {
            for (auto& track : tracks)
                track.lfo.update();
            for (auto& voice : voices)
                voice.update();

            chunk = samplesPerTick;
            if (chunk > remaining)
            {
                samplesToNextTick = samplesPerTick - remaining;
                chunk = remaining;
            }
        }

        renderChunk(outputs, position, chunk);
        position += chunk;
        remaining -= chunk;
    }
}

void Velmora::renderChunk(double** outputs, int start, int length)
{
    // Gains and levels set from the other thread take effect per chunk.
    double gainLeft[kNumTracks];
    double gainRight[kNumTracks];
    for (int t = 0; t < kNumTracks; ++t)
    {
        gainLeft[t] = tracks[static_cast<std::size_t>(t)].gainLeft.load(std::memory_order_relaxed);
        gainRight[t] = tracks[static_cast<std::size_t>(t)].gainRight.load(std::memory_order_relaxed);
    }
    const double master = masterGain.load(std::memory_order_relaxed);
    const bool clicking = clickOn.load(std::memory_order_relaxed);
    const double clickGain = master * clickLevel.load(std::memory_order_relaxed);

    std::uint32_t noiseState = NoiseSource::reserve(length);

    for (int i = 0; i < length; ++i)
    {
        while (!blockEvents.empty() && blockEvents.front().offset == i)
        {
            const EventMsg event = blockEvents.front();
            blockEvents.pop_front();
            performEvent(event);
        }

        noiseState = NoiseSource::next(noiseState);
        noiseSample = NoiseSource::toSample(noiseState);

        double sumLeft = 0.0;
        double sumRight = 0.0;
        double trackLeft[kNumTracks] = {};
        double trackRight[kNumTracks] = {};

        for (auto& voice : voices)
        {
            if (!voice.isSounding())
                continue;
            const double s = voice.process() * master;
            const int t = voice.getTrack();
            const double left = s * gainLeft[t];
            const double right = s * gainRight[t];
            sumLeft += left;
            sumRight += right;
            trackLeft[t] += left;
            trackRight[t] += right;
        }

        if (clicking)
        {
            double x = 0.0;
            if (clickSamplesLeft > 0)
            {
                x = 1.0;
                --clickSamplesLeft;
            }
            auto& c = click;
            const double y = c.b0 * (x - (c.x2 + c.d)) + c.a1 * (c.y1 + c.d) + c.a2 * (c.y2 + c.d);
            c.x2 = c.x1 + c.d;
            c.x1 = x;
            c.y2 = c.y1 + c.d;
            c.y1 = y;
            c.d = -c.d;
            sumLeft += y * clickGain;
            sumRight += y * clickGain;
        }

        const int n = start + i;
        outputs[0][n] = sumLeft;
        outputs[1][n] = sumRight;
        for (int t = 0; t < kNumTracks; ++t)
        {
            outputs[2 + 2 * t][n] = trackLeft[t];
            outputs[3 + 2 * t][n] = trackRight[t];
        }
    }
}
