/*
 * Appends to and reads from the chunk's byte vector with bounds and size checks. Every writer
 * grows through Grow, which refuses totals past INT_MAX and turns an allocation failure into
 * nullptr, so a write appends all of its bytes or none. Strings are a little-endian int32 count,
 * written by WriteInt32 and read back by Get<int32_t>, followed by the raw bytes.
 */
#include "framework/ibytechunk.h"

#include <algorithm>

namespace
{
constexpr int kStrCountBytes = 4;  // the int32 count in front of every string

// Least significant byte first, the order Decode in the header expects.
void WriteInt32(uint8_t* bytes, int32_t value)
{
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < kStrCountBytes; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}
}  // namespace

bool IByteChunk::Reserve(int moreBytes)
{
    // Totals past INT_MAX are refused because Size returns int; with Size 10, any moreBytes above
    // INT_MAX - 10 fails.
    if (moreBytes < 0 || moreBytes > INT_MAX - Size())
        return false;
    try
    {
        mBytes.reserve(static_cast<size_t>(Size()) + static_cast<size_t>(moreBytes));
    }
    catch (...)
    {
        return false;
    }
    return true;
}

uint8_t* IByteChunk::Grow(int n)
{
    const int oldSize = Size();
    // Written as n > INT_MAX - oldSize so the check cannot itself overflow.
    if (n < 0 || n > INT_MAX - oldSize)
        return nullptr;
    try
    {
        mBytes.resize(static_cast<size_t>(oldSize) + static_cast<size_t>(n));
    }
    catch (...)  // out of memory: report it, the engine throws nothing
    {
        return nullptr;
    }
    return mBytes.data() + oldSize;
}

int IByteChunk::PutBytes(const void* data, int size)
{
    if (size < 0 || (size > 0 && !data))
        return -1;
    uint8_t* dest = Grow(size);
    if (!dest)
        return -1;
    if (size > 0)
        std::memcpy(dest, data, static_cast<size_t>(size));
    return Size();
}

int IByteChunk::PutStr(const char* str)
{
    return PutStr(std::string(str ? str : ""));
}

int IByteChunk::PutStr(const std::string& str)
{
    if (str.size() > static_cast<size_t>(INT_MAX - kStrCountBytes))
        return -1;
    const int length = static_cast<int>(str.size());
    // One growth for count and bytes, so a failure never leaves a count alone.
    uint8_t* dest = Grow(kStrCountBytes + length);
    if (!dest)
        return -1;
    WriteInt32(dest, length);
    if (length > 0)
        std::memcpy(dest + kStrCountBytes, str.data(), static_cast<size_t>(length));
    return Size();
}

int IByteChunk::PutChunk(const IByteChunk& other)
{
    const int size = other.Size();
    uint8_t* dest = Grow(size);  // may move other's bytes when other is this chunk
    if (!dest)
        return -1;
    if (size > 0)
        std::memcpy(dest, other.GetData(), static_cast<size_t>(size));
    return Size();
}

int IByteChunk::GetBytes(void* out, int size, int startPos) const
{
    // Checking size against Size() - startPos, not startPos + size against Size(), avoids overflow
    // for large arguments.
    if (size < 0 || startPos < 0 || startPos > Size() || size > Size() - startPos)
        return -1;
    if (size > 0)
    {
        if (!out)
            return -1;
        std::memcpy(out, mBytes.data() + startPos, static_cast<size_t>(size));
    }
    return startPos + size;
}

int IByteChunk::GetStr(std::string& out, int startPos) const
{
    return GetStr(out, startPos, static_cast<std::size_t>(INT_MAX));
}

int IByteChunk::GetStr(std::string& out, int startPos, std::size_t maxBytes) const
{
    int32_t length = 0;
    const int pos = Get(&length, startPos);
    if (pos < 0 || length < 0 || length > Size() - pos)
        return -1;
    // Keeps at most maxBytes but returns the position after the whole string: with length 10 and
    // maxBytes 4 at startPos 0, four bytes are kept and 14 is returned.
    out.assign(reinterpret_cast<const char*>(mBytes.data()) + pos, std::min(static_cast<size_t>(length), maxBytes));
    return pos + length;
}

void IByteChunk::Resize(int newSize)
{
    try
    {
        mBytes.resize(newSize > 0 ? static_cast<size_t>(newSize) : 0);
    }
    catch (...)  // out of memory: the chunk keeps its old size
    {
    }
}
