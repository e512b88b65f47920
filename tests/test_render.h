#pragma once

// One block of the instrument as a host runs it, into buffers of the test's
// own, followed by the idle call that shows what the block left for the editor.

#include "instrument/velmora.h"

#include <cstddef>
#include <vector>

inline void renderBlock(Velmora& synth, int frames)
{
    std::vector<std::vector<double>> buffers(Velmora::kNumOutputs,
                                             std::vector<double>(static_cast<std::size_t>(frames)));
    double* channels[Velmora::kNumOutputs];
    for (int ch = 0; ch < Velmora::kNumOutputs; ++ch)
        channels[ch] = buffers[static_cast<std::size_t>(ch)].data();
    synth.ProcessBlock(nullptr, channels, frames);
    synth.OnIdle();
}
