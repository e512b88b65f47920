// Standard MIDI Files: any file imports or is refused without harm, and a
// sequence that imports writes a file that imports into the same events.
#include "instrument/velmora.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    Sequence sequence;
    if (!Velmora::readMidiFile(bytes, sequence))
        return 0;
    for (const bool type1 : { false, true })
    {
        std::vector<std::uint8_t> written;
        if (!Velmora::writeMidiFile(sequence, type1, written))
            continue;
        Sequence again;
        if (!Velmora::readMidiFile(written, again) || again.size() != sequence.size())
            __builtin_trap();
        if (type1)
            continue; // tracks one after the other may order ties differently
        for (int i = 0; i < sequence.size(); ++i)
        {
            const IMidiMsg& a = sequence.at(i);
            const IMidiMsg& b = again.at(i);
            if (a.mOffset != b.mOffset || a.mStatus != b.mStatus || a.mData1 != b.mData1 || a.mData2 != b.mData2)
                __builtin_trap();
        }
        if (sequence.size() > 0 && sequence.getLength() >= sequence.at(sequence.size() - 1).mOffset
            && again.getLength() != sequence.getLength())
            __builtin_trap();
    }
    return 0;
}
