// Files of every kind the instrument writes, from one song, and what a fresh
// instrument makes of each: built for each architecture, so that files written
// by one build are read by the other and the results compared byte for byte
// (tests/cross_arch_check.sh). Also writes the MIDI files that play every
// factory program at its audition notes through velmora-render.
//   velmora_file_exchange write DIR       the song's files
//   velmora_file_exchange read DIR OUT    each file of DIR read into a fresh
//                                         instrument, whose whole state is
//                                         then written to OUT/<file>.state
//   velmora_file_exchange auditions DIR   DIR/program-N.mid for N = 0..99
//   velmora_file_exchange fingerprints    a hash of each table and function
//                                         the output is computed from, one
//                                         line each: where two builds render
//                                         differently, these name the cause

#include "framework/portable_math.h"
#include "instrument/velmora.h"
#include "resources/factory_programs.h"
#include "synth/vco.h"
#include "tests/test_midi.h"
#include "tools/smf.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Read by one instrument, written by another: the reader of each kind of file.
struct Kind
{
    const char* file;
    std::function<bool(Velmora&, const std::string&)> read;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all = {
        { "state.bin",
          [](Velmora& synth, const std::string& path) {
              std::vector<std::uint8_t> bytes;
              if (!ReadWholeFile(path, bytes))
                  return false;
              IByteChunk chunk;
              chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
              return synth.restoreHostState(chunk) == chunk.Size();
          } },
        { "preset.fxp", [](Velmora& synth, const std::string& path) { return synth.LoadPresetFromFXP(path); } },
        { "bank.fxb", [](Velmora& synth, const std::string& path) { return synth.LoadBankFromFXB(path); } },
        { "programs.syx", [](Velmora& synth, const std::string& path) { return synth.loadSysExFile(path, -1); } },
        { "program.syx", [](Velmora& synth, const std::string& path) { return synth.loadSysExFile(path, 3); } },
        { "sequence-a.mid",
          [](Velmora& synth, const std::string& path) { return synth.importMidiFile(path, false); } },
        { "sequence-b-type1.mid",
          [](Velmora& synth, const std::string& path) { return synth.importMidiFile(path, true); } },
    };
    return all;
}

// A song with values that need every bit of a double, an edited program and
// two sequences.
bool writeSong(const std::string& folder)
{
    Velmora synth("");
    synth.setParamValue(Velmora::kMasterVolume, 0.7123456789012345);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        synth.setParamValue(Velmora::kTrackPrg + t, 10 + 13 * t);
    Program program = synth.copyOfPrg(3);
    program.name = "XARCH";
    synth.setPrgSlot(3, program);
    for (int k = 0; k < 24; ++k)
    {
        const int note = 36 + (k * 7) % 48;
        IMidiMsg on = midiMessage(k * 48, 0x90 + k % 6, note, 20 + k * 4);
        IMidiMsg off = midiMessage(k * 48 + 40, 0x80 + k % 6, note, 0);
        IMidiMsg controller = midiMessage(k * 31, 0xB0 + k % 6, 74, k * 5);
        synth.getSequenceA().insert(on);
        synth.getSequenceA().insert(off);
        synth.getSequenceB().insert(controller);
    }
    synth.ModifyCurrentPreset("XARCH");

    IByteChunk state;
    const std::string at = folder + "/";
    return synth.SerializeState(state)
           && WriteFileReplacing(at + "state.bin",
                                 std::vector<std::uint8_t>(state.GetData(), state.GetData() + state.Size()))
           && synth.SavePresetAsFXP(at + "preset.fxp") && synth.SaveBankAsFXB(at + "bank.fxb")
           && synth.saveSysExFile(at + "programs.syx", -1) && synth.saveSysExFile(at + "program.syx", 3)
           && synth.exportMidiFile(at + "sequence-a.mid", false, false)
           && synth.exportMidiFile(at + "sequence-b-type1.mid", true, true);
}

bool readEach(const std::string& folder, const std::string& out)
{
    for (const Kind& kind : kinds())
    {
        Velmora synth("");
        if (!kind.read(synth, folder + "/" + kind.file))
        {
            std::fprintf(stderr, "velmora_file_exchange: %s/%s was not read\n", folder.c_str(), kind.file);
            return false;
        }
        IByteChunk state;
        if (!synth.SerializeState(state)
            || !WriteFileReplacing(out + "/" + kind.file + ".state",
                                   std::vector<std::uint8_t>(state.GetData(), state.GetData() + state.Size())))
            return false;
    }
    return true;
}

// The audition note and its fifth, held for a quarter of a second.
bool writeAuditions(const std::string& folder)
{
    for (int n = 0; n < kNumFactoryPrograms; ++n)
    {
        const int note = factoryBank.entries[static_cast<std::size_t>(n)].auditionNote;
        smf::TrackWriter track;
        track.noteOn(0, 0, note, 100);
        track.noteOn(0, 0, note + 7, 64);
        track.noteOff(240, 0, note);
        track.noteOff(240, 0, note + 7);
        if (!WriteFileReplacing(folder + "/program-" + std::to_string(n) + ".mid", smf::write({ track }, 480)))
            return false;
    }
    return true;
}
// FNV-1a over the bits of every value.
class Hash
{
public:
    void add(double value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i, bits >>= 8)
            state = (state ^ (bits & 0xFF)) * 0x100000001b3ULL;
    }
    template <typename Values>
    Hash& addAll(const Values& values)
    {
        for (const auto v : values)
            add(static_cast<double>(v));
        return *this;
    }
    std::uint64_t value() const { return state; }

private:
    std::uint64_t state = 0xcbf29ce484222325ULL;
};

template <typename Function>
std::uint64_t overGrid(Function function, double from, double to, int points = 4001)
{
    Hash hash;
    for (int i = 0; i < points; ++i)
        hash.add(function(from + (to - from) * i / (points - 1)));
    return hash.value();
}

bool printFingerprints()
{
    const auto print = [](const char* what, std::uint64_t hash) {
        std::printf("%-40s %016llx\n", what, static_cast<unsigned long long>(hash));
    };
    print("pmath::sin", overGrid([](double x) { return pmath::sin(x); }, -100.0, 100.0));
    print("pmath::cos", overGrid([](double x) { return pmath::cos(x); }, -100.0, 100.0));
    print("pmath::exp2", overGrid([](double x) { return pmath::exp2(x); }, -60.0, 60.0));
    print("pmath::log2", overGrid([](double x) { return pmath::log2(x); }, 1e-6, 1e6));
    print("pmath::log10", overGrid([](double x) { return pmath::log10(x); }, 1e-6, 1e6));
    print("pmath::pow", overGrid([](double x) { return pmath::pow(x, 2.7) + pmath::pow(10.0, x / 20.0); }, 0.0, 20.0));
    print("VCO saw tables", Hash().addAll(VCO::waveTables().saw).value());
    print("VCO triangle tables", Hash().addAll(VCO::waveTables().tri).value());
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const std::string what = "VCO increments at " + std::to_string(static_cast<int>(rate)) + " Hz";
        print(what.c_str(), Hash().addAll(VCO::incrementsFor(rate)).value());
    }
    Hash pitches;
    for (int pitch = -20000; pitch <= 20000; pitch += 7)
        pitches.add(Synth::convert2Hz(pitch));
    print("Synth::convert2Hz", pitches.value());

    Velmora synth("");
    Hash fromNormalized, toNormalized;
    for (int p = 0; p < synth.NParams(); ++p)
    {
        const IParam* param = synth.GetParam(p);
        for (int i = 0; i <= 200; ++i)
        {
            const double value = param->FromNormalized(i / 200.0);
            fromNormalized.add(value);
            toNormalized.add(param->ToNormalized(value));
        }
    }
    print("parameters, normalised to plain", fromNormalized.value());
    print("parameters, plain to normalised", toNormalized.value());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    bool ok = false;
    if (command == "write" && argc == 3)
    {
        ok = writeSong(argv[2]);
        if (!ok)
            std::fprintf(stderr, "velmora_file_exchange: could not write the song's files in %s\n", argv[2]);
    }
    else if (command == "read" && argc == 4)
        ok = readEach(argv[2], argv[3]);
    else if (command == "auditions" && argc == 3)
        ok = writeAuditions(argv[2]);
    else if (command == "fingerprints" && argc == 2)
        ok = printFingerprints();
    else
    {
        std::fprintf(stderr, "usage: velmora_file_exchange write DIR | read DIR OUT | auditions DIR | fingerprints\n");
        return 2;
    }
    return ok ? 0 : 1;
}
