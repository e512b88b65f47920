#pragma once

// A growable byte buffer for saved states, presets and bank files. Numbers are
// stored little-endian whatever the host's byte order, so a chunk written on
// one machine reads back on any other.
//
// Writers append and return the new size, or -1 when nothing was appended.
// Readers take a start position and return the position after the data, or -1
// when the data does not fit; they never read outside the buffer and leave
// their output unchanged on failure. Chunk contents are outside data: every
// length in them is checked before it is used.

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

class IByteChunk
{
public:
    int PutBytes(const void* data, int size);

    // Arithmetic types only; bool takes one byte (0 or 1).
    template <class T>
    int Put(const T* value)
    {
        CheckStorable<T>();
        if (!value)
            return -1;
        uint8_t bytes[EncodedSize<T>()];
        Encode(*value, bytes);
        return PutBytes(bytes, EncodedSize<T>());
    }

    // An int32 byte count, then the bytes without a terminator.
    int PutStr(const char* str);
    int PutStr(const std::string& str);
    int PutChunk(const IByteChunk& other);

    int GetBytes(void* out, int size, int startPos) const;

    template <class T>
    int Get(T* value, int startPos) const
    {
        CheckStorable<T>();
        if (!value)
            return -1;
        uint8_t bytes[EncodedSize<T>()];
        const int pos = GetBytes(bytes, EncodedSize<T>(), startPos);
        if (pos < 0)
            return -1;
        *value = Decode<T>(bytes);
        return pos;
    }

    int GetStr(std::string& out, int startPos) const;
    // Reads the whole string but keeps at most maxBytes of it: within the
    // room `out` already has, this never allocates.
    int GetStr(std::string& out, int startPos, std::size_t maxBytes) const;

    int Size() const { return static_cast<int>(mBytes.size()); }
    // New bytes are zero; a negative size empties the chunk.
    void Resize(int newSize);
    void Clear() { mBytes.clear(); }
    // Room for this many more bytes, so the writes that follow do not
    // allocate (false when memory runs out; the chunk is unchanged).
    bool Reserve(int moreBytes);
    const uint8_t* GetData() const { return mBytes.data(); }
    uint8_t* GetData() { return mBytes.data(); }
    bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

private:
    // Appends n uninitialised bytes; nullptr (chunk unchanged) when the size
    // would pass INT_MAX or memory runs out.
    uint8_t* Grow(int n);

    template <class T>
    static constexpr void CheckStorable()
    {
        static_assert(std::is_arithmetic<T>::value, "IByteChunk stores numbers only");
        static_assert(std::is_same<T, bool>::value || sizeof(T) == 1 || sizeof(T) == 2 ||
                          sizeof(T) == 4 || sizeof(T) == 8,
                      "IByteChunk stores 1, 2, 4 and 8 byte numbers");
        static_assert(!std::is_floating_point<T>::value || sizeof(T) == 4 || sizeof(T) == 8,
                      "IByteChunk stores float and double, not long double");
    }

    template <class T>
    static constexpr int EncodedSize()
    {
        return std::is_same<T, bool>::value ? 1 : static_cast<int>(sizeof(T));
    }

    template <class T>
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                 std::conditional_t<sizeof(T) == 4, uint32_t,
                 std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>;

    template <class T>
    static void Encode(const T& value, uint8_t* bytes)
    {
        if constexpr (std::is_same<T, bool>::value)
        {
            bytes[0] = value ? 1 : 0;
        }
        else
        {
            Bits<T> bits;
            std::memcpy(&bits, &value, sizeof(T));
            for (int i = 0; i < EncodedSize<T>(); ++i)
                bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
        }
    }

    template <class T>
    static T Decode(const uint8_t* bytes)
    {
        if constexpr (std::is_same<T, bool>::value)
        {
            return bytes[0] != 0;
        }
        else
        {
            Bits<T> bits = 0;
            for (int i = 0; i < EncodedSize<T>(); ++i)
                bits = static_cast<Bits<T>>(bits | (static_cast<Bits<T>>(bytes[i]) << (8 * i)));
            T value;
            std::memcpy(&value, &bits, sizeof(T));
            return value;
        }
    }

    std::vector<uint8_t> mBytes;
};
