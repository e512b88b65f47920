/*
 * Moves the envelope between segments: each entry point loads a remaining ramp and a per-update
 * step that update() consumes, and a time setter swaps the step only while its own segment runs.
 */
#include "synth/adsr.h"

void ADSR::setSampleRate(double updateRate)
{
    if (!(updateRate > 0.0))
        return;
    rateFactor = (amplifier ? kAmplifierBase : kTickBase) / updateRate;
}

void ADSR::start(bool retrigger)
{
    if (!retrigger)
        return;
    state = kAttack;
    // Ramping from the present level, a retrigger at level 0.4 starts remaining at 0.6, so the
    // level continues without a jump.
    remaining = 1.0 - level;
    step = stepFor(attackCode);
    done = false;
}

void ADSR::stop()
{
    if (level > 0.0)
    {
        state = kRelease;
        remaining = level;
        step = stepFor(releaseCode);
        done = false;
    }
    else
    {
        goIdle();
    }
}

// A new code reaches the running segment at once; the ramp keeps its position.
void ADSR::setAttack(std::uint8_t code)
{
    attackCode = code;
    if (state == kAttack)
        step = stepFor(code);
}

void ADSR::setDecay(std::uint8_t code)
{
    decayCode = code;
    if (state == kDecay)
        step = stepFor(code);
}

void ADSR::setRelease(std::uint8_t code)
{
    releaseCode = code;
    if (state == kRelease || state == kTail)
        step = stepFor(code);
}
