#pragma once

// The factory bank: 100 programs of our own sound design. Their source is the
// text resources/factory_programs.txt, which the build compiles into the
// instrument and reads while compiling, so the bank never depends on a file at
// run time and a malformed entry stops the build instead of reaching a user.

#include "instrument/program.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

constexpr int kNumFactoryPrograms = 100;

// One entry of the text: name, the 37 values and the note it is meant to be
// heard at (basses low, bells high), which auditions and tests play.
struct FactoryEntry
{
    std::string_view name;
    std::array<std::uint8_t, Program::kNumParams> params {};
    int auditionNote = 60;
};

struct FactoryBank
{
    std::array<FactoryEntry, kNumFactoryPrograms> entries {};
    int count = 0;
    // 0 when the whole text was read; otherwise the line (1-based) of the
    // first fault and what is wrong there.
    int errorLine = 0;
    std::string_view error;
};

// Names fit the front panel's display and the browser's column.
constexpr std::size_t kMaxFactoryNameLength = 16;

namespace factory_text
{
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal number at pos (at most three digits), or returns -1.
constexpr int readNumber(std::string_view line, std::size_t& pos)
{
    int value = 0;
    std::size_t digits = 0;
    while (pos < line.size() && isDigit(line[pos]) && digits < 4)
    {
        value = value * 10 + (line[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits == 0 || digits > 3 ? -1 : value;
}

// One program line into the entry; the fault, or an empty text.
constexpr std::string_view parseEntry(std::string_view line, int expectedNumber, FactoryEntry& entry)
{
    std::size_t pos = 0;
    if (readNumber(line, pos) != expectedNumber)
        return "program numbers run from 00 to 99 in order";
    if (pos >= line.size() || !isBlank(line[pos]))
        return "a blank separates the number from the name";

    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    const std::size_t nameStart = pos;
    pos = line.find('|', pos);
    if (pos == std::string_view::npos)
        return "'|' ends the name";
    std::size_t nameEnd = pos;
    while (nameEnd > nameStart && isBlank(line[nameEnd - 1]))
        --nameEnd;
    if (nameEnd == nameStart || nameEnd - nameStart > kMaxFactoryNameLength)
        return "a name has 1 to 16 characters";
    entry.name = line.substr(nameStart, nameEnd - nameStart);

    // The values, one pass over the characters; '|' only groups them for the
    // reader. (Kept lean: compilers bound the work of a constant evaluation.)
    const char* const chars = line.data();
    std::size_t values = 0;
    int value = -1;
    for (++pos;; ++pos)
    {
        if (pos == line.size())
            return "'@' and the audition note end the line";
        const char c = chars[pos];
        if (c >= '0' && c <= '9')
        {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 255)
                return "values are numbers from 0 to 255";
            continue;
        }
        if (value >= 0)
        {
            if (values == entry.params.size())
                return "a program has 37 values";
            entry.params[values++] = static_cast<std::uint8_t>(value);
            value = -1;
        }
        if (c == '@')
            break;
        if (c != ' ' && c != '|' && c != '\t' && c != '\r')
            return "values are numbers from 0 to 255";
    }
    if (values != entry.params.size())
        return "a program has 37 values";

    ++pos;
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    entry.auditionNote = readNumber(line, pos);
    if (entry.auditionNote < 0 || entry.auditionNote > 127)
        return "the audition note is a MIDI note from 0 to 127";
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos != line.size())
        return "nothing follows the audition note";
    return {};
}
} // namespace factory_text

// Reads the bank text: blank lines and lines starting with '#' are skipped,
// every other line is one program (format at the top of the text file).
constexpr FactoryBank parseFactoryPrograms(std::string_view text)
{
    FactoryBank bank {};
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size() && bank.errorLine == 0)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;

        std::size_t first = 0;
        while (first < line.size() && factory_text::isBlank(line[first]))
            ++first;
        if (first == line.size() || line[first] == '#')
            continue;
        if (bank.count == kNumFactoryPrograms)
            bank.error = "the bank has 100 programs";
        else
            bank.error = factory_text::parseEntry(line.substr(first), bank.count,
                                                  bank.entries[static_cast<std::size_t>(bank.count)]);
        if (bank.error.empty())
            ++bank.count;
        else
            bank.errorLine = lineNumber;
    }
    if (bank.errorLine == 0 && bank.count != kNumFactoryPrograms)
    {
        bank.error = "the bank has 100 programs";
        bank.errorLine = lineNumber;
    }
    return bank;
}

// The parsed bank, with the audition notes.
extern const FactoryBank factoryBank;
// Entry n is the name of factory program n.
extern const std::array<std::string_view, kNumFactoryPrograms> factoryNames;
// The 100 programs as records: slot n holds number n, its name and values.
const std::array<Program, kNumFactoryPrograms>& factoryPrograms();
