#include "synth/voice.h"

namespace
{
constexpr double kDefaultSampleRate = 44100.0;
}

Voice::Voice()
{
    setSampleRate(kDefaultSampleRate);
}

void Voice::bind(const Synth* newOwner, int newTrack, const double* lfoOutputs,
                 const double* pitchBendSource)
{
    owner = newOwner;
    track = static_cast<std::uint8_t>(newTrack);
    lfo = lfoOutputs;
    pitchBend = pitchBendSource;
}

void Voice::setSampleRate(double rate)
{
    sounding = false;
    if (rate != sampleRate)
        sampleRate = rate;
}

void Voice::fullStop()
{
    active = false;
    sounding = false;
}

void Voice::update()
{
    if (!active)
        return;
}
