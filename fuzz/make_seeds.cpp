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
// Copies the chunk's bytes into a vector and returns whether WriteFileReplacing wrote them.
bool write(const std::string& path, const IByteChunk& chunk)
{
    return WriteFileReplacing(path, std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()));
}

bool write(const std::string& path, const std::string& text)
{
    return WriteFileReplacing(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Settings files: one as the instrument writes it, and damaged ones.
bool writeIniSeeds(const std::string& folder)
{
    using namespace std::string_literals;
    // Every section and key has a well-formed line, so the settings fuzzer starts from input that
    // parses fully and mutates from there.
    const std::string settings = "[Startup Bank]\nFile=/home/user/banks/live.fxb\n"
                                 "[Editor]\nScale=0.750000\nShow Configuration At Startup=false\n"
                                 "[Global]\nSave Enhanced Prgs=true\nPath to Preset Files=/home/user\n"
                                 "[MIDI Global]\nMIDI Thru=true\nIgnore Program Change=false\n"
                                 "[MIDI Control]\nCC1=19\nCC74=0\n"
                                 "[Config Templates]\nLead=1,0,0,0,0,0\n";
    // Each line breaks a different rule: an unclosed bracket, an empty key, a line without '=', an
    // empty section name, text after the bracket, quotes with a CRLF end, two sections that differ
    // only in case, a commented key, a bracket inside a name, a doubled '=', and bytes above 0x7F.
    const std::string hostile = "[unterminated\n=no key\nno equals sign\n[]\n[ Spaced ] trailing\n"
                                "  key = \"quoted value\" \r\n[Dup]\na=1\n[dup]\nA=2\n;comment=1\n"
                                "[a]b]\nk==v\n\xff\xfe=\x80\n";
    // 3000 keys whose values hold i % 17 letters, so key20 gets "vvv", all with CRLF ends, then a
    // last section whose final line has no newline.
    std::string huge = "[Huge]\r\n";
    for (int i = 0; i < 3000; ++i)
        huge += "key" + std::to_string(i) + "=" + std::string(static_cast<std::size_t>(i % 17), 'v') + "\r\n";
    huge += "[After]\r\nlast=1";
    // The s suffix keeps the embedded NUL bytes, which a const char* would end at the first one;
    // the && chain stops at the first failed write.
    return write(folder + "/settings", settings) && write(folder + "/hostile-lines", hostile)
        && write(folder + "/huge-section", huge) && write(folder + "/no-newline-at-end", "[Main]\na=1\n[Next]"s)
        && write(folder + "/nul-bytes", "[Main]\na=1\0junk\nb=2\n[Ma\0in]\nc=3\n\0\0[Main]\nd=4\n"s);
}
// A file as other sequencers write them: running status, a tempo and a
// time signature, SysEx and a second track.
bool writeMidiSeed(const std::string& folder)
{
    // The lengths after each MTrk, 19 and 26, are the exact byte counts of the events that follow,
    // so changing an event means changing its track's length too.
    const std::vector<std::uint8_t> file = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 19,
        0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00,
        'M', 'T', 'r', 'k', 0, 0, 0, 26,
        0x00, 0x90, 60, 100, 0x60, 64, 90, 0x00, 0xF0, 0x02, 0x43, 0xF7, 0x60, 60, 0, 0x00, 0x81, 64, 0,
        0x00, 0xC1, 5, 0x00, 0xFF, 0x2F, 0x00,
    };
    return WriteFileReplacing(folder + "/running-status.mid", file);
}
} // namespace

int main(int argc, char** argv)
{
    // A wrong argument count exits with 2, a failed write with 1.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: velmora_fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    ::mkdir(root.c_str(), 0755);
    // mkdir results are ignored, so an existing corpus folder is reused; a folder that could not
    // be made shows up as a failed write below.
    for (const char* kind : { "state", "program", "sequence", "presets", "fxp", "fxb", "sysex", "ini", "midifile" })
        ::mkdir((root + "/" + kind).c_str(), 0755);

    // The volume, the renamed program in slot 3 and the two notes give the seeds content beyond
    // the defaults; ModifyCurrentPreset runs before the preset list and files are written.
    Velmora synth;
    synth.setParamValue(Velmora::kMasterVolume, 0.7);
    Program program = synth.copyOfPrg(3);
    program.name = "SEED";
    synth.setPrgSlot(3, program);
    IMidiMsg on;
    on.mStatus = 0x90;
    on.mData1 = 60;
    on.mData2 = 100;
    // The note-off copies the note-on's key and velocity and sits at offset 96.
    IMidiMsg off = on;
    off.mOffset = 96;
    off.mStatus = 0x80;
    synth.getSequenceA().insert(on);
    synth.getSequenceA().insert(off);
    synth.ModifyCurrentPreset("SEED");

    IByteChunk state, record, sequence, presets;
    // Each step runs only while ok is still true, so the first failure skips every later write and
    // main reports it.
    bool ok = synth.SerializeState(state) && write(root + "/state/default", state);
    ok = ok && program.serialize(record) && write(root + "/program/one", record);
    ok = ok && synth.getSequenceA().serialize(sequence) && write(root + "/sequence/two-notes", sequence);
    ok = ok && synth.SerializePresets(presets) && write(root + "/presets/bank", presets);
    ok = ok && synth.SavePresetAsFXP(root + "/fxp/one.fxp") && synth.SaveBankAsFXB(root + "/fxb/all.fxb");
    // Comes after the state, preset, FXP and FXB seeds, so those keep the edited program while the
    // SysEx seeds are written from the restored programs.
    synth.restoreFactoryPrgs(-1);
    ok = ok && synth.saveSysExFile(root + "/sysex/factory.syx", -1) && synth.saveSysExFile(root + "/sysex/one.syx", 5);
    ok = ok && writeIniSeeds(root + "/ini");
    ok = ok && synth.exportMidiFile(root + "/midifile/type0.mid", false, false)
         && synth.exportMidiFile(root + "/midifile/type1.mid", true, false) && writeMidiSeed(root + "/midifile");
    if (!ok)
    {
        std::fprintf(stderr, "velmora_fuzz_seeds: could not write the seeds in %s\n", root.c_str());
        return 1;
    }
    return 0;
}
