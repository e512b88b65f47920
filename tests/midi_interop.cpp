// The instrument's side of the interoperability test with an independent
// MIDI file library (tests/midi_interop.py):
//   velmora_midi_interop export FOLDER   writes type0.mid and type1.mid of a
//                                        known sequence, and expected.txt
//   velmora_midi_interop import FILE     imports the file and prints what
//                                        the sequence holds
// Both print events as "time status data1 data2", one a line.

#include "instrument/velmora.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr int kResolution = 96;
constexpr int kLength = 768; // two bars of 4/4

void print(std::FILE* out, const Sequence& s)
{
    std::fprintf(out, "resolution %d\nlength %d\ntempo %.6f\nbar %.6f\n", s.getResolution(), s.getLength(),
                 s.getTempo(), s.getBarRatio());
    for (int i = 0; i < s.size(); ++i)
        std::fprintf(out, "%d %d %d %d\n", s.at(i).mOffset, s.at(i).mStatus, s.at(i).mData1, s.at(i).mData2);
}

// Notes on tracks 1, 3 and 6, two at once on one tick, one closed at the end.
Sequence known()
{
    const int events[][4] = {
        { 0, 0x90, 60, 100 }, { 0, 0x92, 48, 90 }, { 96, 0x80, 60, 0 },  { 192, 0x95, 72, 64 },
        { 192, 0x90, 64, 80 }, { 288, 0x85, 72, 10 }, { 384, 0x82, 48, 0 }, { 600, 0x90, 67, 1 },
    };
    Sequence s;
    for (const auto& e : events)
    {
        IMidiMsg m;
        m.mOffset = e[0];
        m.mStatus = static_cast<std::uint8_t>(e[1]);
        m.mData1 = static_cast<std::uint8_t>(e[2]);
        m.mData2 = static_cast<std::uint8_t>(e[3]);
        s.insert(m);
    }
    s.setResolution(kResolution);
    s.setLength(kLength);
    s.finalize(); // closes 64 and 67 at the length
    return s;
}

bool save(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc == 3 ? argv[1] : "";
    if (command == "export")
    {
        const std::string folder = argv[2];
        const Sequence s = known();
        std::vector<std::uint8_t> type0, type1;
        if (!Velmora::writeMidiFile(s, false, type0) || !Velmora::writeMidiFile(s, true, type1)
            || !save(folder + "/type0.mid", type0) || !save(folder + "/type1.mid", type1))
            return 1;
        std::FILE* out = std::fopen((folder + "/expected.txt").c_str(), "w");
        if (out == nullptr)
            return 1;
        print(out, s);
        return std::fclose(out) == 0 ? 0 : 1;
    }
    if (command == "import")
    {
        std::ifstream in(argv[2], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Sequence s;
        if (!Velmora::readMidiFile(bytes, s))
        {
            std::fprintf(stderr, "velmora_midi_interop: %s was refused\n", argv[2]);
            return 1;
        }
        print(stdout, s);
        return 0;
    }
    std::fprintf(stderr, "usage: velmora_midi_interop export FOLDER | import FILE\n");
    return 2;
}
