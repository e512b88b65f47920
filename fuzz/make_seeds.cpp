// Writes the fuzzers' seed corpus: real files of ours, one folder per
// target, so each run starts from valid input and mutates from there.

#include "instrument/velmora.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
bool write(const std::string& path, const IByteChunk& chunk)
{
    return WriteFileReplacing(path, std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: velmora_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    ::mkdir(root.c_str(), 0755);
    for (const char* kind : { "state", "program", "sequence", "presets", "fxp", "fxb", "sysex" })
        ::mkdir((root + "/" + kind).c_str(), 0755);

    Velmora synth;
    synth.setParamValue(Velmora::kMasterVolume, 0.7);
    Program program = synth.copyOfPrg(3);
    program.name = "SEED";
    synth.setPrgSlot(3, program);
    IMidiMsg on;
    on.mStatus = 0x90;
    on.mData1 = 60;
    on.mData2 = 100;
    IMidiMsg off = on;
    off.mOffset = 96;
    off.mStatus = 0x80;
    synth.getSequenceA().insert(on);
    synth.getSequenceA().insert(off);
    synth.ModifyCurrentPreset("SEED");

    IByteChunk state, record, sequence, presets;
    bool ok = synth.SerializeState(state) && write(root + "/state/default", state);
    ok = ok && program.serialize(record) && write(root + "/program/one", record);
    ok = ok && synth.getSequenceA().serialize(sequence) && write(root + "/sequence/two-notes", sequence);
    ok = ok && synth.SerializePresets(presets) && write(root + "/presets/bank", presets);
    ok = ok && synth.SavePresetAsFXP(root + "/fxp/one.fxp") && synth.SaveBankAsFXB(root + "/fxb/all.fxb");
    synth.restoreFactoryPrgs(-1);
    ok = ok && synth.saveSysExFile(root + "/sysex/factory.syx", -1) && synth.saveSysExFile(root + "/sysex/one.syx", 5);
    if (!ok)
    {
        std::fprintf(stderr, "velmora_fuzz_seeds: could not write the seeds in %s\n", root.c_str());
        return 1;
    }
    return 0;
}
