// The saved state a host hands back: any bytes restore what they hold.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Velmora& synth = fuzzInstrument();
    const IByteChunk chunk = chunkOf(data, size);
    synth.UnserializeState(chunk, 0);
    IByteChunk again;
    synth.SerializeState(again);
    return 0;
}
