// Looking into preset and bank files without loading them, for the browser.

#include "instrument/velmora.h"

#include <vector>

namespace
{
constexpr std::size_t kFxpHeaderBytes = 60;
constexpr std::size_t kFxbHeaderBytes = 160;
constexpr std::size_t kMarkerBytes = 8;
constexpr std::size_t kNameBytes = 28;
const std::uint8_t kMarker[4] = { 0x74, 0x66, 0x66, 0x70 };
const std::uint8_t kBankCode[4] = { 0x46, 0x42, 0x43, 0x68 };

bool has(const std::vector<std::uint8_t>& bytes, std::size_t at, const std::uint8_t* code)
{
    return bytes.size() >= at + 4 && std::equal(code, code + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

bool hasText(const std::vector<std::uint8_t>& bytes, std::size_t at, const char* code)
{
    return has(bytes, at, reinterpret_cast<const std::uint8_t*>(code));
}

std::uint32_t bigAt(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16)
         | (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
}

bool isOurs(const std::vector<std::uint8_t>& bytes)
{
    return bytes.size() >= 20 && bigAt(bytes, 16) == static_cast<std::uint32_t>(FourCC("vlmr"));
}

std::size_t stateStart(const std::vector<std::uint8_t>& bytes, std::size_t header)
{
    return bytes.size() >= header + kMarkerBytes && has(bytes, header, kMarker) ? header + kMarkerBytes : header;
}
} // namespace

bool Velmora::getChunkFromFXP(const std::string& path, IByteChunk& chunk) const
{
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    std::string name;
    if (bytes.size() >= 28 + kNameBytes)
    {
        name.assign(reinterpret_cast<const char*>(bytes.data() + 28), kNameBytes);
        name.resize(std::min(name.find('\0'), name.size()));
    }
    const std::uint8_t initialized = 1;
    chunk.PutStr(name);
    chunk.Put(&initialized);
    if (!hasText(bytes, 0, "CcnK") || bytes.size() < 16 || bigAt(bytes, 12) != 1 || !isOurs(bytes))
        return false;
    if (!hasText(bytes, 8, "FPCh") || bytes.size() < kFxpHeaderBytes)
        return false;
    const std::size_t start = stateStart(bytes, kFxpHeaderBytes);
    if (start < bytes.size())
        chunk.PutBytes(bytes.data() + start, static_cast<int>(bytes.size() - start));
    return true;
}

bool Velmora::getChunkFromFXB(const std::string& path, IByteChunk& chunk) const
{
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    if (!hasText(bytes, 0, "CcnK") || !isOurs(bytes) || !has(bytes, 8, kBankCode) || bytes.size() < kFxbHeaderBytes)
        return false;
    const bool marked = has(bytes, kFxbHeaderBytes, kMarker);
    if (marked && bytes.size() < kFxbHeaderBytes + kMarkerBytes)
        return false;
    const std::size_t start = stateStart(bytes, kFxbHeaderBytes);
    if (start < bytes.size())
        chunk.PutBytes(bytes.data() + start, static_cast<int>(bytes.size() - start));
    return true;
}
