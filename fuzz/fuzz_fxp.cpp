// A preset or bank file: loaded, and looked into by the browser.
#include "fuzz_common.h"

#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Velmora& synth = fuzzInstrument();
    static const std::string path = "/tmp/velmora-fuzz-" + std::to_string(::getpid()) + ".fxp";
    if (!WriteFileReplacing(path, std::vector<std::uint8_t>(data, data + size)))
        return 0;
    IByteChunk chunk;
    synth.getChunkFromFXP(path, chunk);
    synth.LoadPresetFromFXP(path);
    return 0;
}
