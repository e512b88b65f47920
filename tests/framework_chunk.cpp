// Byte chunks: the exact little-endian layout, round trips, and readers that
// meet the end of the buffer or hostile counts.

#include "framework/ibytechunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Names each parameterised case after its label.
template <class Case>
std::string CaseLabel(const testing::TestParamInfo<Case>& info)
{
    // Converts the C-string label to the test name string gtest needs.
    return info.param.label;
}

std::vector<uint8_t> Bytes(const IByteChunk& chunk)
{
    // Copies exactly Size() bytes from GetData(), so comparisons see the whole chunk and nothing
    // past it.
    return std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

IByteChunk ChunkOf(const std::vector<uint8_t>& bytes)
{
    IByteChunk chunk;
    // Appends the bytes raw, with no count before them, so the chunk holds exactly these bytes.
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    return chunk;
}

TEST(ByteChunk, WritesLittleEndianLayout)
{
    IByteChunk chunk;
    const int32_t i32 = 0x12345678;
    const int32_t minusTwo = -2;
    const double one = 1.0;
    const float oneF = 1.0f;
    const uint16_t u16 = 0xABCD;
    const int64_t i64 = -0x0102030405060708LL;
    const bool flag = true;
    const uint8_t byte = 0xEE;

    // Each Put returns the chunk's size after the append: 4, then 8, 16 after the double, 20, 22,
    // 30 after the int64, 31 after the one-byte bool and 32.
    EXPECT_EQ(chunk.Put(&i32), 4);
    EXPECT_EQ(chunk.Put(&minusTwo), 8);
    EXPECT_EQ(chunk.Put(&one), 16);
    EXPECT_EQ(chunk.Put(&oneF), 20);
    EXPECT_EQ(chunk.Put(&u16), 22);
    EXPECT_EQ(chunk.Put(&i64), 30);
    EXPECT_EQ(chunk.Put(&flag), 31);
    EXPECT_EQ(chunk.Put(&byte), 32);
    // A string adds a 4-byte count before its bytes: "ab" takes 32 + 4 + 2 = 38, and the empty
    // string adds only the count, giving 42.
    EXPECT_EQ(chunk.PutStr("ab"), 38);
    EXPECT_EQ(chunk.PutStr(std::string()), 42);

    const std::vector<uint8_t> expected = {
        0x78, 0x56, 0x34, 0x12,                          // int32
        0xFE, 0xFF, 0xFF, 0xFF,                          // int32 -2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // double 1.0
        0x00, 0x00, 0x80, 0x3F,                          // float 1.0
        0xCD, 0xAB,                                      // uint16
        0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,  // int64
        0x01,                                            // bool: one byte
        0xEE,                                            // uint8
        0x02, 0x00, 0x00, 0x00, 'a', 'b',                // string: count, bytes, no terminator
        0x00, 0x00, 0x00, 0x00,                          // empty string: count only
    };
    EXPECT_EQ(Bytes(chunk), expected);
}

TEST(ByteChunk, RoundTripsEveryType)
{
    const int8_t i8 = -128;
    const uint8_t u8 = 255;
    const int16_t i16 = std::numeric_limits<int16_t>::min();
    const uint16_t u16 = 0xFFFF;
    const int32_t i32 = std::numeric_limits<int32_t>::min();
    const uint32_t u32 = 0xDEADBEEF;
    const int64_t i64 = std::numeric_limits<int64_t>::min();
    const uint64_t u64 = 0xFFFFFFFFFFFFFFFFULL;
    const bool b = true;
    const float f = -1.5e-40f;  // subnormal
    const double d = -0.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Giving the length keeps the NUL and the two bytes after it; built from the literal alone the
    // string would stop at "na".
    const std::string text("na\0me", 5);  // an embedded NUL survives

    IByteChunk chunk;
    chunk.Put(&i8);
    chunk.Put(&u8);
    chunk.Put(&i16);
    chunk.Put(&u16);
    chunk.Put(&i32);
    chunk.Put(&u32);
    chunk.Put(&i64);
    chunk.Put(&u64);
    chunk.Put(&b);
    chunk.Put(&f);
    chunk.Put(&d);
    chunk.Put(&nan);
    chunk.PutStr(text);

    int8_t ri8 = 0;
    uint8_t ru8 = 0;
    int16_t ri16 = 0;
    uint16_t ru16 = 0;
    int32_t ri32 = 0;
    uint32_t ru32 = 0;
    int64_t ri64 = 0;
    uint64_t ru64 = 0;
    bool rb = false;
    float rf = 0;
    double rd = 1, rnan = 0;
    std::string rtext;
    // Each Get returns the position just past what it read, and that becomes the start of the next
    // read.
    int pos = 0;
    // std::function lets readers of different types sit in one list and run in the order the
    // values were written.
    for (const auto& read : std::vector<std::function<int(int)>>{
             [&](int p) { return chunk.Get(&ri8, p); }, [&](int p) { return chunk.Get(&ru8, p); },
             [&](int p) { return chunk.Get(&ri16, p); }, [&](int p) { return chunk.Get(&ru16, p); },
             [&](int p) { return chunk.Get(&ri32, p); }, [&](int p) { return chunk.Get(&ru32, p); },
             [&](int p) { return chunk.Get(&ri64, p); }, [&](int p) { return chunk.Get(&ru64, p); },
             [&](int p) { return chunk.Get(&rb, p); }, [&](int p) { return chunk.Get(&rf, p); },
             [&](int p) { return chunk.Get(&rd, p); }, [&](int p) { return chunk.Get(&rnan, p); },
             [&](int p) { return chunk.GetStr(rtext, p); }})
    {
        pos = read(pos);
        // A failed read returns -1; stopping here keeps later reads from starting at that
        // position.
        ASSERT_GT(pos, 0);
    }
    // Ending exactly at Size() shows no reader took more or fewer bytes than its writer put.
    EXPECT_EQ(pos, chunk.Size());
    EXPECT_EQ(ri8, i8);
    EXPECT_EQ(ru8, u8);
    EXPECT_EQ(ri16, i16);
    EXPECT_EQ(ru16, u16);
    EXPECT_EQ(ri32, i32);
    EXPECT_EQ(ru32, u32);
    EXPECT_EQ(ri64, i64);
    EXPECT_EQ(ru64, u64);
    EXPECT_EQ(rb, b);
    // Exact equality: the subnormal float must come back unchanged rather than as zero.
    EXPECT_EQ(rf, f);
    // -0.0 compares equal to 0.0, so signbit is what shows the sign survived.
    EXPECT_TRUE(std::signbit(rd) && rd == 0.0);
    // NaN never equals itself, so only isnan can check it.
    EXPECT_TRUE(std::isnan(rnan));
    EXPECT_EQ(rtext, text);
}

TEST(ByteChunk, AnyNonZeroByteReadsAsTrue)
{
    bool value = false;
    // A single byte 0x80 reads as true, and the result 1 is the position after it.
    EXPECT_EQ(ChunkOf({0x80}).Get(&value, 0), 1);
    EXPECT_TRUE(value);
}

// ---------------------------------------------------------------------------
// Readers at the end of the buffer and at impossible positions. The chunk
// holds seven bytes; a failed read returns -1 and leaves its output alone.

struct ReadCase
{
    const char* label;
    // Function templates such as ReadValue<int32_t> convert to this type.
    std::function<int(const IByteChunk&, int)> read;  // returns the reader's result
    int startPos;
    // The position the reader must return: where the read ended, or -1 for a rejected read.
    int expected;
};

class ByteChunkRead : public testing::TestWithParam<ReadCase>
{
};

const std::vector<uint8_t> kSeven = {1, 2, 3, 4, 5, 6, 7};
constexpr uint8_t kUntouched = 0xAA;

// Each reader writes into a buffer filled with kUntouched; a failure must
// leave every byte of it as it was.
template <class T>
int ReadValue(const IByteChunk& chunk, int pos)
{
    T value;
    // Every byte of the output starts as 0xAA so that any write to it can be seen.
    std::memset(&value, kUntouched, sizeof value);
    const int result = chunk.Get(&value, pos);
    uint8_t after[sizeof value];
    // Copying into a byte array inspects the object's raw bytes, not its value.
    std::memcpy(after, &value, sizeof value);
    const bool changed =
        std::any_of(after, after + sizeof value, [](uint8_t b) { return b != kUntouched; });
    // -1000 differs from every expected result, so a failure that still wrote to its output shows
    // as a mismatch.
    if (result < 0 && changed)
        return -1000;  // output changed on failure
    return result;
}

template <int size>
int ReadBytes(const IByteChunk& chunk, int pos)
{
    // 16 bytes covers every size whose read is expected to succeed; the whole buffer is compared,
    // not just the first size bytes.
    std::vector<uint8_t> out(16, kUntouched);
    const int result = chunk.GetBytes(out.data(), size, pos);
    if (result < 0 && out != std::vector<uint8_t>(16, kUntouched))
        return -1000;
    return result;
}

TEST_P(ByteChunkRead, StopsAtTheEnd)
{
    const ReadCase& c = GetParam();
    EXPECT_EQ(c.read(ChunkOf(kSeven), c.startPos), c.expected);
}

// With seven bytes, an int32 read at 3 ends at 3 + 4 = 7 and succeeds, but at 4 it would end at 8
// and fails; zero bytes at 7 return 7, while at 8 the start is already past the end; INT_MAX as a
// start or as a size must also give -1.
const ReadCase kReadCases[] = {
    {"Int32Fits", ReadValue<int32_t>, 3, 7},
    {"Int32OneShort", ReadValue<int32_t>, 4, -1},
    {"Int32AtEnd", ReadValue<int32_t>, 7, -1},
    {"Int32PastEnd", ReadValue<int32_t>, 8, -1},
    {"Int32NegativeStart", ReadValue<int32_t>, -1, -1},
    {"Int32HugeStart", ReadValue<int32_t>, INT_MAX, -1},
    {"DoubleLongerThanChunk", ReadValue<double>, 0, -1},
    {"Int16LastTwo", ReadValue<int16_t>, 5, 7},
    {"Uint64LongerThanChunk", ReadValue<uint64_t>, 0, -1},
    {"ByteLast", ReadValue<uint8_t>, 6, 7},
    {"ByteAtEnd", ReadValue<uint8_t>, 7, -1},
    {"BoolAtEnd", ReadValue<bool>, 7, -1},
    {"BytesAll", ReadBytes<7>, 0, 7},
    {"BytesZeroAtEnd", ReadBytes<0>, 7, 7},
    {"BytesZeroPastEnd", ReadBytes<0>, 8, -1},
    {"BytesOneShort", ReadBytes<7>, 1, -1},
    {"BytesNegativeSize", ReadBytes<-1>, 0, -1},
    {"BytesSizeOverflows", ReadBytes<INT_MAX>, 1, -1},
    {"BytesNegativeStart", ReadBytes<1>, -7, -1},
};

INSTANTIATE_TEST_SUITE_P(Readers, ByteChunkRead, testing::ValuesIn(kReadCases),
                         CaseLabel<ReadCase>);

TEST(ByteChunk, ReadersRejectNullOutput)
{
    const IByteChunk chunk = ChunkOf(kSeven);
    EXPECT_EQ(chunk.GetBytes(nullptr, 1, 0), -1);
    EXPECT_EQ(chunk.Get(static_cast<int32_t*>(nullptr), 0), -1);
    // With nothing to copy, a null buffer is accepted and the start position 0 is returned.
    EXPECT_EQ(chunk.GetBytes(nullptr, 0, 0), 0);  // nothing to copy
}

// ---------------------------------------------------------------------------
// Strings whose stored count cannot be trusted.

struct StrCase
{
    const char* label;
    std::vector<uint8_t> bytes;
    int startPos;
    int expected;
    const char* expectedText;  // "unchanged" when the read fails
};

class ByteChunkString : public testing::TestWithParam<StrCase>
{
};

TEST_P(ByteChunkString, ReadsOnlyWhatIsThere)
{
    const StrCase& c = GetParam();
    std::string out = "unchanged";
    // out starts as "unchanged", so a failed read must not touch it.
    EXPECT_EQ(ChunkOf(c.bytes).GetStr(out, c.startPos), c.expected);
    EXPECT_EQ(out, c.expectedText);
}

// Counts are little-endian int32: AfterPrefix starts at 1, reads the count 1 from the next four
// bytes and then 'z', ending at 6; FF FF FF FF is -1, 00 00 00 80 is INT_MIN and FF FF FF 7F is
// INT_MAX, none of which fits the bytes that remain.
const StrCase kStrCases[] = {
    {"Whole", {3, 0, 0, 0, 'a', 'b', 'c'}, 0, 7, "abc"},
    {"Empty", {0, 0, 0, 0}, 0, 4, ""},
    {"AfterPrefix", {9, 1, 0, 0, 0, 'z'}, 1, 6, "z"},
    {"Truncated", {5, 0, 0, 0, 'a', 'b', 'c'}, 0, -1, "unchanged"},
    {"CountCutOff", {3, 0}, 0, -1, "unchanged"},
    {"NegativeCount", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0, -1, "unchanged"},
    {"MostNegativeCount", {0x00, 0x00, 0x00, 0x80, 'a'}, 0, -1, "unchanged"},
    {"HugeCount", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 0, -1, "unchanged"},
    {"NegativeStart", {1, 0, 0, 0, 'a'}, -1, -1, "unchanged"},
    {"StartAtEnd", {1, 0, 0, 0, 'a'}, 5, -1, "unchanged"},
};

INSTANTIATE_TEST_SUITE_P(Counts, ByteChunkString, testing::ValuesIn(kStrCases),
                         CaseLabel<StrCase>);

// ---------------------------------------------------------------------------
// Writers, whole-chunk operations.

TEST(ByteChunk, RejectedWritesLeaveChunkUnchanged)
{
    IByteChunk chunk = ChunkOf(kSeven);
    const uint8_t data = 1;
    // Each rejected write returns -1 instead of a size; a null pointer with zero length is not
    // rejected and returns the unchanged size 7.
    EXPECT_EQ(chunk.PutBytes(&data, -1), -1);
    EXPECT_EQ(chunk.PutBytes(nullptr, 1), -1);
    EXPECT_EQ(chunk.Put(static_cast<const double*>(nullptr)), -1);
    EXPECT_EQ(chunk.PutBytes(nullptr, 0), 7);
    EXPECT_EQ(Bytes(chunk), kSeven);

    // A null C string is stored as a zero count, adding 4 bytes to make 11, and it reads back from
    // 7 as an empty string.
    EXPECT_EQ(chunk.PutStr(static_cast<const char*>(nullptr)), 11);  // as an empty string
    std::string out = "x";
    EXPECT_EQ(chunk.GetStr(out, 7), 11);
    EXPECT_EQ(out, "");
}

TEST(ByteChunk, PutChunkAppendsIncludingItself)
{
    IByteChunk a = ChunkOf({1, 2});
    const IByteChunk b = ChunkOf({3});
    EXPECT_EQ(a.PutChunk(b), 3);
    // An empty chunk adds nothing, so the size 3 is returned again.
    EXPECT_EQ(a.PutChunk(IByteChunk()), 3);
    // Appending a chunk to itself copies the three bytes it held before the append, giving 6.
    EXPECT_EQ(a.PutChunk(a), 6);
    EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
}

TEST(ByteChunk, ResizeClearAndEquality)
{
    IByteChunk a = ChunkOf({1, 2, 3});
    IByteChunk b = ChunkOf({1, 2});
    EXPECT_FALSE(a.IsEqual(b));
    // Shrinking drops the tail, so {1, 2, 3} becomes equal to {1, 2}.
    a.Resize(2);
    EXPECT_TRUE(a.IsEqual(b));
    a.Resize(4);  // grows with zeros
    EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{1, 2, 0, 0}));
    // A negative size empties the chunk rather than failing.
    a.Resize(-5);
    EXPECT_EQ(a.Size(), 0);
    b.Clear();
    EXPECT_EQ(b.Size(), 0);
    EXPECT_TRUE(a.IsEqual(b));
    int32_t value = 0;
    // An empty chunk has no bytes for an int32, so the read fails.
    EXPECT_EQ(b.Get(&value, 0), -1);
}
}  // namespace
