#include "synth/lfo.h"

void LFO::update()
{
}
