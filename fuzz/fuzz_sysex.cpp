// SysEx program files: a bank, one program, and the browser's listing.
#include "instrument/sysex.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const sysex::Bytes bytes(data, data + size);
    sysex::ProgramBank bank;
    sysex::loadSysExPrgs(bytes, bank, -1, true);
    sysex::loadSysExPrgs(bytes, bank, 7, false);
    std::vector<Program> programs;
    sysex::getPrgsFromSYX(bytes, programs);
    return 0;
}
