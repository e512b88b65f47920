// A stored sequence: any record reads without harm.
#include "instrument/sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IByteChunk chunk;
    if (size > 0)
        chunk.PutBytes(data, static_cast<int>(size));
    Sequence sequence;
    sequence.unserialize(chunk, 0);
    sequence.finalize();
    IByteChunk again;
    sequence.serialize(again);
    return 0;
}
