// One program record, read from any position.
#include "instrument/program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IByteChunk chunk;
    if (size > 0)
        chunk.PutBytes(data, static_cast<int>(size));
    Program program;
    int pos = 0;
    // The loop ends when unserialize returns a negative position or one at or past the chunk's
    // end.
    while (pos >= 0 && pos < chunk.Size())
        pos = program.unserialize(chunk, pos);
    return 0;
}
