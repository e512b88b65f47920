// A list of presets as banks hold it.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Velmora& synth = fuzzInstrument();
    synth.UnserializePresets(chunkOf(data, size), 0);
    return 0;
}
