// Presets: switching, copy and paste, and the preset and bank files.

#include "instrument/sysex.h"
#include "instrument/velmora.h"
#include "tests/temp_folder.h"
#include "tests/test_midi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A fresh folder, removed when the test program ends.
std::string tempFolder(const std::string& prefix = "velmora-presets-")
{
    // The static vector owns every TempFolder until the program exits, so each folder stays valid
    // for the whole test that asked for it, even when that test never removes it.
    static std::vector<std::unique_ptr<TempFolder>> folders;
    folders.push_back(std::make_unique<TempFolder>(prefix));
    return folders.back()->root().string();
}

// Current value of the master volume parameter, the one edit these tests make and read back.
double volume(const Velmora& synth)
{
    return synth.GetParam(Velmora::kMasterVolume)->Value();
}

// Reads the whole file as bytes; the tests check sizes and markers themselves.
std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

// The stream is a temporary closed at the end of this statement, so the file is complete before
// the caller reads it back; opening truncates, so rewriting a path replaces its old content.
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}
} // namespace

TEST(Presets, SwitchingKeepsTheEditsOfEachPreset)
{
    Velmora synth;
    EXPECT_EQ(synth.NPresets(), 64);
    synth.changePreset(3);
    synth.setParamValue(Velmora::kMasterVolume, 0.3);
    synth.changePreset(4);
    // An untouched preset reads 0.5, so preset 3's edit did not carry over.
    EXPECT_DOUBLE_EQ(volume(synth), 0.5);
    synth.setParamValue(Velmora::kMasterVolume, 0.9);
    synth.changePreset(3);
    EXPECT_EQ(synth.GetCurrentPresetIdx(), 3);
    // Switching back restores each preset's own edit: 0.3 for preset 3 and 0.9 for preset 4.
    EXPECT_DOUBLE_EQ(volume(synth), 0.3);
    synth.changePreset(4);
    EXPECT_DOUBLE_EQ(volume(synth), 0.9);
}

TEST(Presets, PastingCopiesStateAndName)
{
    Velmora synth;
    synth.changePreset(5);
    synth.SetPresetName(5, "LEADS");
    synth.setParamValue(Velmora::kMasterVolume, 0.2);
    synth.copyPreset();
    synth.changePreset(9);
    // Pastes into the current preset, 9; both the name and the 0.2 volume arrive.
    synth.pastePreset();
    EXPECT_EQ(synth.GetPresetName(9), "LEADS");
    EXPECT_DOUBLE_EQ(volume(synth), 0.2);
    // Leaving and returning shows that the paste was stored into preset 9 and not only into the
    // live parameters.
    synth.changePreset(0);
    synth.changePreset(9);
    EXPECT_DOUBLE_EQ(volume(synth), 0.2) << "preset 9 holds it";
}

TEST(PresetFiles, PresetAndBankRoundTrip)
{
    const std::string folder = tempFolder();
    Velmora source;
    source.changePreset(2);
    source.SetPresetName(2, "BRIGHT");
    source.setParamValue(Velmora::kMasterVolume, 0.65);
    source.ModifyCurrentPreset();
    ASSERT_TRUE(source.SavePresetAsFXP(folder + "/one.fxp"));
    ASSERT_TRUE(source.SaveBankAsFXB(folder + "/all.fxb"));

    const auto fxp = fileBytes(folder + "/one.fxp");
    // A preset file is longer than its first 68 bytes; the rest is the state, as the next test
    // checks.
    ASSERT_GT(fxp.size(), 68u);
    // Bytes 0..3, 8..11 and 16..19 hold the fxp magic, the opaque-chunk kind and this plug-in's
    // id; the chunk opens with the framework's marker at 60.
    EXPECT_EQ(std::string(fxp.begin(), fxp.begin() + 4), "CcnK");
    EXPECT_EQ(std::string(fxp.begin() + 8, fxp.begin() + 12), "FPCh");
    EXPECT_EQ(std::string(fxp.begin() + 16, fxp.begin() + 20), "vlmr");
    EXPECT_EQ(std::string(fxp.begin() + 60, fxp.begin() + 64), "tffp") << "the framework's marker";

    // A fresh instance loads the file into its current preset, taking both the volume and the
    // name.
    Velmora target;
    ASSERT_TRUE(target.LoadPresetFromFXP(folder + "/one.fxp"));
    EXPECT_DOUBLE_EQ(volume(target), 0.65);
    EXPECT_EQ(target.GetPresetName(target.GetCurrentPresetIdx()), "BRIGHT");

    Velmora banked;
    ASSERT_TRUE(banked.LoadBankFromFXB(folder + "/all.fxb"));
    EXPECT_EQ(banked.GetPresetName(2), "BRIGHT");
    banked.changePreset(2);
    EXPECT_DOUBLE_EQ(volume(banked), 0.65);
    // Preset 7 was never edited, so the bank gives it the default 0.5.
    banked.changePreset(7);
    EXPECT_DOUBLE_EQ(volume(banked), 0.5);
    std::filesystem::remove_all(folder);
}

TEST(PresetFiles, TheBrowsersReadersTakeOnlyOurFiles)
{
    const std::string folder = tempFolder();
    Velmora synth;
    // 28 characters fill the name field with no room for a terminator, and the reader must still
    // take the name whole.
    synth.SetPresetName(0, std::string(28, 'N'));
    ASSERT_TRUE(synth.SavePresetAsFXP(folder + "/p.fxp"));
    ASSERT_TRUE(synth.SaveBankAsFXB(folder + "/b.fxb"));
    auto fxp = fileBytes(folder + "/p.fxp");

    IByteChunk entry;
    // The chunk reads as a name string, then a flag byte, then the preset state.
    ASSERT_TRUE(synth.getChunkFromFXP(folder + "/p.fxp", entry));
    std::string name;
    int pos = entry.GetStr(name, 0);
    EXPECT_EQ(name, std::string(28, 'N')) << "a full name field is taken whole";
    std::uint8_t flag = 0;
    pos = entry.Get(&flag, pos);
    EXPECT_EQ(flag, 1);
    // Everything after the name and flag is the state, whose length is the file's size minus its
    // first 68 bytes.
    EXPECT_EQ(entry.Size() - pos, static_cast<int>(fxp.size()) - 68) << "the state behind the marker";

    // Another plug-in's file: the name entry only.
    fxp[19] = 'x';
    writeBytes(folder + "/other.fxp", fxp);
    IByteChunk other;
    EXPECT_FALSE(synth.getChunkFromFXP(folder + "/other.fxp", other));
    // The refused file still yields the name entry and flag, 4 + 28 + 1 bytes, with no state.
    EXPECT_EQ(other.Size(), 4 + 28 + 1);

    auto fxb = fileBytes(folder + "/b.fxb");
    IByteChunk bank;
    ASSERT_TRUE(synth.getChunkFromFXB(folder + "/b.fxb", bank));
    // The bank's state is everything past its first 168 bytes.
    EXPECT_EQ(bank.Size(), static_cast<int>(fxb.size()) - 168);
    // 159 bytes, shorter than a bank header: refused, and the chunk stays empty.
    fxb.resize(159);
    writeBytes(folder + "/short.fxb", fxb);
    IByteChunk untouched;
    EXPECT_FALSE(synth.getChunkFromFXB(folder + "/short.fxb", untouched));
    EXPECT_EQ(untouched.Size(), 0);
    // A missing file is refused the same way.
    EXPECT_FALSE(synth.getChunkFromFXB(folder + "/missing.fxb", untouched));
    std::filesystem::remove_all(folder);
}

// Cut and damaged files load what they can or fail; nothing worse.
TEST(PresetFiles, DamagedFilesAreRefusedOrLoadWhatTheyHold)
{
    const std::string folder = tempFolder();
    Velmora source;
    ASSERT_TRUE(source.SaveBankAsFXB(folder + "/b.fxb"));
    ASSERT_TRUE(source.SavePresetAsFXP(folder + "/p.fxp"));
    // Each file is cut at a series of lengths, from empty to one byte short, and every cut must
    // fail to load.
    for (const char* file : { "/b.fxb", "/p.fxp" })
    {
        const auto bytes = fileBytes(folder + file);
        for (std::size_t size : { std::size_t(0), std::size_t(20), std::size_t(59), std::size_t(100), std::size_t(200),
                                  bytes.size() / 2, bytes.size() - 1 })
        {
            writeBytes(folder + "/cut", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
            // A fresh instance per cut, so a partial load from an earlier size cannot hide a
            // failure.
            Velmora target;
            // file[1] is the character after the slash: 'b' for the bank and 'p' for the preset.
            const bool loaded = file[1] == 'b' ? target.LoadBankFromFXB(folder + "/cut") : target.LoadPresetFromFXP(folder + "/cut");
            EXPECT_FALSE(loaded) << file << " cut to " << size;
        }
    }
    Velmora target;
    // A folder passed as a file is refused.
    EXPECT_FALSE(target.LoadBankFromFXB(folder));
    EXPECT_FALSE(target.LoadPresetFromFXP("/nonexistent/x.fxp"));
    std::filesystem::remove_all(folder);
}

TEST(InitialBank, EveryPresetPlaysItsFactoryProgramAndTheStartupBankComesFirst)
{
    Velmora synth; // the constructor loads the initial bank
    EXPECT_EQ(synth.GetCurrentPresetIdx(), 0);
    // Program 0 has a name, so the equality below is not two empty strings agreeing.
    EXPECT_FALSE(synth.getPrg(0).name.empty());
    EXPECT_EQ(synth.getPrgName(0), synth.getPrg(0).name) << "preset 0 plays factory program 00";
    EXPECT_EQ(synth.GetPresetName(7), synth.getPrg(7).name);
    // Changing the preset sets every track's program number to the preset's index.
    synth.changePreset(7);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        EXPECT_EQ(synth.getPrgNumber(t), 7) << t;
    // Track 0's cutoff parameter now holds factory program 7's stored cutoff.
    EXPECT_EQ(synth.GetParam(Velmora::voiceParam(0, Voice::kCutoff))->Value(), synth.getPrg(7).params[Voice::kCutoff]);

    // A bank of ours as the startup bank; a missing one falls back.
    const std::string folder = tempFolder("velmora-startup-");
    synth.SetPresetName(7, "MY SEVEN");
    ASSERT_TRUE(synth.SaveBankAsFXB(folder + "/mine.fxb"));
    Velmora second;
    // A startup bank path takes effect when initAllPrograms runs.
    second.setStartupFxb((folder + "/mine.fxb").c_str());
    second.initAllPrograms();
    EXPECT_EQ(second.GetPresetName(7), "MY SEVEN");
    Velmora third;
    // A startup bank that is missing is cleared, and preset 7 keeps the factory program's name.
    third.setStartupFxb((folder + "/gone.fxb").c_str());
    third.initAllPrograms();
    EXPECT_TRUE(third.getStartupBank().empty()) << "forgotten in memory";
    EXPECT_EQ(third.GetPresetName(7), synth.getPrg(7).name);
    std::filesystem::remove_all(folder);
}

TEST(InitialBank, InitialisingAPresetStartsFromTheFactory)
{
    Velmora synth;
    // Edits that initPreset must undo: mode 5, every track on program 30, a renamed program 0 and
    // a note in sequence A.
    synth.setParamValue(Velmora::kMode, 5);
    synth.setPrgLinked(0, 30);
    Program edited = synth.copyOfPrg(0);
    edited.name = "EDITED";
    synth.setPrgSlot(0, edited);
    // Status 0x90 with key 60 makes a note-on for channel 1, enough to leave sequence A non-empty.
    IMidiMsg on = midiMessage(0, 0x90, 60, 0);
    synth.getSequenceA().insert(on);
    synth.initPreset();
    EXPECT_EQ(synth.getVelmoraMode(), 0);
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        EXPECT_EQ(synth.getPrgNumber(t), 0) << t;
    EXPECT_NE(synth.getPrg(0).name, "EDITED") << "factory program 00 is back";
    EXPECT_EQ(synth.getPrgName(0), synth.getPrg(0).name);
    EXPECT_TRUE(synth.getSequenceA().isEmpty());
    EXPECT_EQ(synth.GetPresetName(synth.GetCurrentPresetIdx()), "Velmora");
}

TEST(InitialBank, TheBundlesFilesComeFirstAndMissingOrDamagedOnesFallBackToTheBuiltInCopies)
{
    const std::string bundles = tempFolder();
    // The layout of a VST3 bundle's Resources folder, inside the temporary folder.
    const std::string resources = bundles + "/Velmora.vst3/Contents/Resources/";
    std::filesystem::create_directories(resources);
    // Built with an empty folder, this instance gives the built-in copies that the later checks
    // compare against.
    const Velmora builtIn("");

    // Files of our own in the bundle: a renamed preset and a changed program.
    Velmora maker("");
    maker.SetPresetName(3, "FROM DISK");
    ASSERT_TRUE(maker.SaveBankAsFXB(resources + "init.fxb"));
    sysex::ProgramBank bank;
    for (int n = 0; n < Velmora::kNumPrograms; ++n)
        bank[static_cast<std::size_t>(n)] = builtIn.copyOfPrg(n);
    // 41 when the built-in cutoff is 40, else 40, so the file's value always differs from the
    // built-in one.
    bank[12].params[Voice::kCutoff] = builtIn.getPrg(12).params[Voice::kCutoff] == 40 ? 41 : 40;
    ASSERT_TRUE(sysex::saveSysExFile(resources + "factory.syx", bank, -1, true));

    // Constructed with the folder that holds the bundle, so it reads init.fxb and factory.syx from
    // Resources.
    Velmora fromFiles(bundles);
    EXPECT_EQ(fromFiles.GetPresetName(3), "FROM DISK");
    ASSERT_TRUE(fromFiles.restoreFactoryPrgs(12));
    EXPECT_EQ(fromFiles.getPrg(12).params[Voice::kCutoff], bank[12].params[Voice::kCutoff]);
    // The program's cutoff comes from factory.syx and its name from the built-in table.
    EXPECT_EQ(fromFiles.getPrg(12).name, builtIn.getPrg(12).name) << "names come from the built-in table";

    // Damaged files, then none at all: the built-in copies.
    const std::vector<std::uint8_t> junk(200, 0x5A);
    for (const bool damaged : { true, false })
    {
        // Labels any failure with the pass it came from.
        SCOPED_TRACE(damaged ? "damaged" : "missing");
        if (damaged)
        {
            writeBytes(resources + "init.fxb", junk);
            writeBytes(resources + "factory.syx", junk);
        }
        else
            std::filesystem::remove_all(bundles + "/Velmora.vst3");
        Velmora fallback(bundles);
        EXPECT_EQ(fallback.GetPresetName(3), builtIn.GetPresetName(3));
        ASSERT_TRUE(fallback.restoreFactoryPrgs(12));
        EXPECT_EQ(fallback.getPrg(12).params, builtIn.getPrg(12).params);
    }
    std::filesystem::remove_all(bundles);
}

TEST(InitialBank, ABankImageInMemoryLoadsLikeItsFile)
{
    const std::string folder = tempFolder();
    Velmora source("");
    source.SetPresetName(9, "IN MEMORY");
    ASSERT_TRUE(source.SaveBankAsFXB(folder + "/bank.fxb"));
    const std::vector<std::uint8_t> image = fileBytes(folder + "/bank.fxb");

    Velmora target("");
    // 159 bytes is shorter than a bank header, and a null pointer with size 0 is refused too;
    // neither changes preset 9's name.
    EXPECT_FALSE(target.loadFXBfromBlob(image.data(), 159)) << "shorter than a bank header";
    EXPECT_FALSE(target.loadFXBfromBlob(nullptr, 0));
    EXPECT_NE(target.GetPresetName(9), "IN MEMORY");
    ASSERT_TRUE(target.loadFXBfromBlob(image.data(), image.size()));
    EXPECT_EQ(target.GetPresetName(9), "IN MEMORY");
    std::filesystem::remove_all(folder);
}
