#include "resources/factory_programs.h"

#include <string>

namespace
{
// The text file opens and closes a raw string literal on its first and last
// lines, so it compiles in as it is and stays the only copy of the bank.
constexpr std::string_view kFactoryText =
#include "factory_programs.txt"
    ;

constexpr FactoryBank kBank = parseFactoryPrograms(kFactoryText);

// A faulty entry stops the build here; the compiler's message names the line
// of factory_programs.txt as the template argument.
template <int faultyLine>
struct FactoryTextIsWellFormed
{
    static_assert(faultyLine == 0, "resources/factory_programs.txt: malformed entry (line = template argument)");
};
template struct FactoryTextIsWellFormed<kBank.errorLine>;

constexpr std::array<std::string_view, kNumFactoryPrograms> namesOf(const FactoryBank& bank)
{
    std::array<std::string_view, kNumFactoryPrograms> names {};
    for (std::size_t n = 0; n < names.size(); ++n)
        names[n] = bank.entries[n].name;
    return names;
}
} // namespace

constexpr FactoryBank factoryBank = kBank;
constexpr std::array<std::string_view, kNumFactoryPrograms> factoryNames = namesOf(kBank);

const std::array<Program, kNumFactoryPrograms>& factoryPrograms()
{
    static const std::array<Program, kNumFactoryPrograms> programs = [] {
        std::array<Program, kNumFactoryPrograms> list;
        for (std::size_t n = 0; n < list.size(); ++n)
        {
            list[n].number = static_cast<std::uint8_t>(n);
            list[n].name = std::string(factoryNames[n]);
            list[n].params = factoryBank.entries[n].params;
        }
        return list;
    }();
    return programs;
}
