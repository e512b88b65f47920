#pragma once

// Program dumps in the hardware's System Exclusive format, and ".syx" files
// of one program or a bank of 100. Each program travels as a 37-byte dump
// whose 16-byte payload packs the voice values at the hardware's reduced
// resolution; an optional enhanced block after it carries the whole Program
// record (name, full resolution), which the hardware ignores.
//
// Everything here works on bytes and Program values, without an instrument;
// `Velmora` copies its slots in, calls these and copies the result back.
// Dumps and files are outside data: every reader is bounded by its input,
// never reads outside it and runs in time linear in its size.

#include "instrument/program.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sysex
{
constexpr int kNumPrograms = 100;
constexpr int kMaxProgramNumber = 99;
constexpr std::size_t kDumpSize = 37;
constexpr std::size_t kPayloadSize = 16;
constexpr std::size_t kEnhancedHeaderSize = 4;
// Far above any real file (a bank with enhanced blocks and long names stays
// under 64 KiB); bigger files are refused unread.
constexpr std::size_t kMaxFileSize = 1u << 20;
constexpr std::size_t kMaxFactoryNameLength = 32;

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;
constexpr std::uint8_t kManufacturerId = 0x01;
constexpr std::uint8_t kDeviceId = 0x05;
constexpr std::uint8_t kEnhancedId1 = 0x0F;
constexpr std::uint8_t kEnhancedId2 = 0x0B;

// What the browser calls a program read from a dump: "%02u" of its number.
constexpr const char* kBrowserPrgNameFormat = "PROGRAM %02u";
constexpr const char* kFactoryFileName = "factory.syx";
constexpr const char* kResourcesFolder = "Velmora.vst3/Contents/Resources/";

using Bytes = std::vector<std::uint8_t>;
using Payload = std::array<std::uint8_t, kPayloadSize>;
using ProgramBank = std::array<Program, kNumPrograms>;
using FactoryNames = std::array<std::string_view, kNumPrograms>;

// Read-only bytes: a buffer of the caller's, or a whole vector.
struct ByteView
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    ByteView() = default;
    ByteView(const std::uint8_t* bytes, std::size_t count) : data(bytes), size(bytes ? count : 0) {}
    ByteView(const Bytes& bytes) : data(bytes.data()), size(bytes.size()) {}
};

// The byte at a position, or 0xFF beyond the end.
std::uint8_t getSafe(ByteView data, std::size_t position);

// Payload to the 37 values and back. Reading sets every field's value into
// the top bits of its byte (lower bits 0) and Amp Velocity, which the
// hardware lacks, to 0; number and name stay. Writing drops what lies below
// the hardware's resolution.
void bitpack2Prg(Program& program, const Payload& payload);
void prg2bitpack2(const Program& program, Payload& payload);

// Appends one 37-byte dump whose program number byte is `number`.
void appendProgramDump(Bytes& data, const Program& program, int number);
// Appends the enhanced block of a program (its Program record, in nibbles).
void saveEnhancedPrgData(Bytes& data, const Program& program);
// The dump of one program numbered `number`, and its enhanced block.
Bytes encodeProgramDump(const Program& program, int number, bool enhanced);

// Reads the enhanced block at `position` into the program (number, name and
// values). Returns the position of the block's 0xF7, or `position` when no
// complete block is there; the program is then unchanged.
std::size_t loadEnhancedPrgData(ByteView data, Program& program, std::size_t position);

// program >= 0: the dump of that slot alone; program < 0: slots 0 to 99.
// `data` is emptied first; it stays empty for a program above 99.
void saveSysExPrgs(Bytes& data, const ProgramBank& bank, int program, bool enhanced);

// program >= 0: a single-program dump into that slot, whatever number the
// dump carries; program < 0: a bank, each dump into the slot it names.
// False when nothing was loaded; the bank is then unchanged. A slot keeps
// its number even when an enhanced block names another.
bool loadSysExPrgs(ByteView data, ProgramBank& bank, int program, bool enhanced);

// Whole files. Reading takes regular files of at most kMaxFileSize bytes.
// Writing is WriteFileReplacing's: a failure leaves the old file as it was,
// and links and permissions stay.
bool readSysExFile(const std::string& path, Bytes& data);
bool writeSysExFile(const std::string& path, const Bytes& data);

// False when the path is empty, the file cannot be read or nothing loads.
bool loadSysExFile(const std::string& path, ProgramBank& bank, int program, bool enhanced);
// False when the path is empty, the program is above 99 or the file cannot
// be written.
bool saveSysExFile(const std::string& path, const ProgramBank& bank, int program, bool enhanced);

// Factory programs: one (program 0..99) or all (program < 0) from the
// factory bank's bytes, each restored slot named from `names` (cut to 32
// characters) and numbered by its slot. False, with nothing changed, when the
// factory data holds no bank or the program is above 99.
bool restoreFactoryPrgs(ProgramBank& bank, ByteView factoryData, const FactoryNames& names, int program,
                        bool enhanced);
// A file among the bundle's resources, for the folder that holds the bundle.
std::string resourcePath(const std::string& bundleFolder, const char* fileName);

// The browser's light listing: `programs` becomes the programs of the whole
// 37-byte dumps from the start of the file, in file order, numbered as in the
// file and named "PROGRAM nn". It steps in whole dumps, passing over the
// enhanced block after each; other bytes are skipped 37 at a time, and an
// enhanced block without its end ends the list. False, with `programs`
// unchanged, when no dump was read or a dump lacks its 0xF7.
bool getPrgsFromSYX(ByteView data, std::vector<Program>& programs);
bool getPrgsFromSYX(const std::string& path, std::vector<Program>& programs);
} // namespace sysex
