/*
 * Writes a program as its number byte, length-prefixed name and 37 parameter bytes, and reads them
 * back in the same order, returning the position after the record.
 */
#include "instrument/program.h"

bool Program::serialize(IByteChunk& chunk) const
{
    return chunk.Put(&number) >= 0 && chunk.PutStr(name) >= 0 && chunk.PutBytes(params.data(), kNumParams) >= 0;
}

int Program::unserialize(const IByteChunk& chunk, int position)
{
    if (position < 0 || position >= chunk.Size())
    {
        name.clear();
        return -1;
    }
    int pos = chunk.Get(&number, position);
    pos = chunk.GetStr(name, pos, kMaxNameBytes);
    if (pos < 0)
    {
        name.clear();
        return -1;
    }
    // Read into a copy, so a failed read leaves params as they were.
    std::array<std::uint8_t, kNumParams> values {};
    pos = chunk.GetBytes(values.data(), kNumParams, pos);
    if (pos < 0)
        return -1;
    params = values;
    return pos;
}
