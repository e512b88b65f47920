#pragma once

// Shared by the fuzz targets: one instrument for the whole run, built with a
// home folder of its own so no user settings are read or written.

#include "instrument/velmora.h"

#include <cstdlib>
#include <memory>

inline Velmora& fuzzInstrument()
{
    static std::unique_ptr<Velmora> synth = [] {
        char pattern[] = "/tmp/velmora-fuzz-home-XXXXXX";
        if (const char* home = ::mkdtemp(pattern))
            ::setenv("HOME", home, 1);
        ::unsetenv("XDG_CONFIG_HOME");
        return std::make_unique<Velmora>();
    }();
    return *synth;
}

inline IByteChunk chunkOf(const std::uint8_t* data, std::size_t size)
{
    IByteChunk chunk;
    if (size > 0)
        chunk.PutBytes(data, static_cast<int>(size));
    return chunk;
}
