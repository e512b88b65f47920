#pragma once

// A stored sound: the 37 voice values of one track and a name. The
// instrument keeps 100 of them; states, banks and dumps carry them in the
// record form below.

#include "framework/ibytechunk.h"

#include <array>
#include <cstdint>
#include <string>

struct Program
{
    static constexpr int kNumParams = 37;
    // Longer stored names are cut (the editor's name fields hold fewer);
    // within this a name is copied without allocating.
    static constexpr std::size_t kMaxNameBytes = 63;

    std::uint8_t number = 0;
    std::string name = reservedName();
    // Plain values of the voice parameters, truncated: 0..255 (Coarse
    // Frequency 0..48, Filter Key Track 0..128, switches 0 or 1).
    std::array<std::uint8_t, kNumParams> params {};

    // Number (1 byte), name (int32 length and bytes), the 37 values.
    bool serialize(IByteChunk& chunk) const;
    // The position after the record, or -1 when it does not fit; what could
    // be read is kept (a name that cannot be read becomes empty, values that
    // cannot be read keep their old contents).
    int unserialize(const IByteChunk& chunk, int position);

    // An empty name with room for the longest one kept.
    static std::string reservedName()
    {
        std::string text;
        text.reserve(kMaxNameBytes + 1);
        return text;
    }
};
