// Looking into preset and bank files without loading them, for the browser.

#include "instrument/velmora.h"

#include <algorithm>
#include <vector>

using namespace fxfile;

namespace
{
// Compares the big-endian word at kIdOffset with this instrument's code, so files of other
// instruments are refused.
bool isOurs(const std::vector<std::uint8_t>& bytes)
{
    return bigAt(bytes, kIdOffset) == static_cast<std::uint32_t>(FourCC("vlmr"));
}
} // namespace

// Builds a browse chunk from the program name, an initialized flag of 1 and the state bytes after
// the header. Returns false for an unreadable file, wrong header codes, an unexpected version word
// or another instrument's file.
bool Velmora::getChunkFromFXP(const std::string& path, IByteChunk& chunk) const
{
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    std::string name;
    // The name field has a fixed width. The name ends at the first NUL, or keeps all
    // kProgramNameBytes if there is none; shorter files leave it empty.
    if (bytes.size() >= kNameOffset + kProgramNameBytes)
    {
        name.assign(reinterpret_cast<const char*>(bytes.data() + kNameOffset), kProgramNameBytes);
        name.resize(std::min(name.find('\0'), name.size()));
    }
    const std::uint8_t initialized = 1;
    chunk.PutStr(name);
    chunk.Put(&initialized);
    if (!hasCode(bytes, 0, "CcnK") || bigAt(bytes, 12) != 1 || !isOurs(bytes))
        return false;
    if (!hasCode(bytes, 8, "FPCh") || bytes.size() < kFxpHeaderBytes)
        return false;
    // A state start at or past the end adds no bytes but still returns true.
    const std::size_t start = stateStart(bytes, kFxpHeaderBytes);
    if (start < bytes.size())
        chunk.PutBytes(bytes.data() + start, static_cast<int>(bytes.size() - start));
    return true;
}

// Same checks as the program reader, but the chunk holds the state bytes alone, with no name or
// flag.
bool Velmora::getChunkFromFXB(const std::string& path, IByteChunk& chunk) const
{
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    if (!hasCode(bytes, 0, "CcnK") || !isOurs(bytes) || !hasCode(bytes, 8, "FBCh") || bytes.size() < kFxbHeaderBytes)
        return false;
    // A marker that is there but cut short is a damaged file.
    if (hasCode(bytes, kFxbHeaderBytes, "tffp") && bytes.size() < kFxbHeaderBytes + kMarkerBytes)
        return false;
    const std::size_t start = stateStart(bytes, kFxbHeaderBytes);
    if (start < bytes.size())
        chunk.PutBytes(bytes.data() + start, static_cast<int>(bytes.size() - start));
    return true;
}
