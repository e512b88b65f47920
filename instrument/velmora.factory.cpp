// The factory programs, SysEx program files, and the banks an instance
// starts from.

#include "instrument/velmora.h"

#include "instrument/sysex.h"
#include "resources/factory_programs.h"

namespace
{
const char* const kPresetInitialized = "Preset initialized.";
const char* const kInitialPresetName = "Velmora";

// Built anew on each call from the factoryNames table.
sysex::FactoryNames namesOfFactory()
{
    sysex::FactoryNames names;
    for (int n = 0; n < kNumFactoryPrograms; ++n)
        names[static_cast<std::size_t>(n)] = factoryNames[static_cast<std::size_t>(n)];
    return names;
}
} // namespace

// The factory bank as a SysEx bank with the enhanced blocks, which carry
// every value (a plain dump has no room for some).
const std::vector<std::uint8_t>& Velmora::builtInFactorySysEx()
{
    // The static is built once, on the first call, and C++ makes that initialization thread-safe.
    // Later calls return the same bytes.
    static const sysex::Bytes bytes = [] {
        sysex::ProgramBank bank;
        for (int n = 0; n < kNumFactoryPrograms; ++n)
            bank[static_cast<std::size_t>(n)] = factoryPrograms()[static_cast<std::size_t>(n)];
        sysex::Bytes data;
        sysex::saveSysExPrgs(data, bank, -1, true);
        return data;
    }();
    return bytes;
}

sysex::ProgramBank Velmora::copyOfBank() const
{
    // A snapshot of every slot taken through copyOfPrg, so that callers can change it without
    // touching the live slots.
    sysex::ProgramBank bank;
    for (int n = 0; n < kNumPrograms; ++n)
        bank[static_cast<std::size_t>(n)] = copyOfPrg(n);
    return bank;
}

void Velmora::setSlotsFrom(const sysex::ProgramBank& bank, int program)
{
    // A negative program writes every slot. Otherwise only that slot is written: program 3 sets
    // slot 3 and leaves the rest untouched.
    for (int n = 0; n < kNumPrograms; ++n)
        if (program < 0 || n == program)
            setPrgSlot(n, bank[static_cast<std::size_t>(n)]);
}

std::string Velmora::resourcePath(const char* fileName) const
{
    // An empty bundle folder gives an empty path, which callers take as "no file".
    return bundleFolder.empty() ? std::string() : sysex::resourcePath(bundleFolder, fileName);
}

bool Velmora::restoreFactoryPrgs(int program)
{
    // Starting from the current slots means a single-program restore leaves every other program as
    // it is.
    sysex::ProgramBank bank = copyOfBank();
    // The bundle's file, else (missing, unreadable or damaged) the copy built in.
    std::vector<std::uint8_t> file;
    const std::string path = resourcePath(sysex::kFactoryFileName);
    // The file is read only when a path exists. A failed read or parse falls through to the
    // built-in copy, and if that fails too the function returns false with the slots unchanged.
    const bool fromFile = !path.empty() && ReadWholeFile(path, file)
                       && sysex::restoreFactoryPrgs(bank, file, namesOfFactory(), program, true);
    if (!fromFile && !sysex::restoreFactoryPrgs(bank, builtInFactorySysEx(), namesOfFactory(), program, true))
        return false;
    setSlotsFrom(bank, program);
    if (!isRestoring())
        updateTrackPrgs(program);
    return true;
}

bool Velmora::loadSysExFile(const std::string& path, int program)
{
    sysex::ProgramBank bank = copyOfBank();
    // On failure nothing has been written, since bank is only a copy.
    if (!sysex::loadSysExFile(path, bank, program, isSaveEnhancedPrgs()))
        return false;
    setSlotsFrom(bank, program);
    updateTrackPrgs(program);
    displayDirty.store(true);
    return true;
}

bool Velmora::saveSysExFile(const std::string& path, int program) const
{
    return sysex::saveSysExFile(path, copyOfBank(), program, isSaveEnhancedPrgs());
}

void Velmora::initPreset()
{
    // Held for the whole function, so every change below happens inside one preset scope.
    const PresetScope scope(*this);
    restoreFactoryPrgs(-1);
    for (Sequence* sequence : { &sequenceA, &sequenceB })
    {
        // The lock is taken for each sequence in turn and released between them.
        const std::lock_guard<std::recursive_mutex> lock(sequenceLock);
        sequence->clear();
    }
    // Only the first kVoiceParams parameters return to their defaults. Each track then reloads the
    // parameters of its restored program.
    for (int index = 0; index < kVoiceParams; ++index)
        setParamValue(index, GetParam(index)->GetDefault());
    for (int t = 0; t < kNumTracks; ++t)
        loadParamsFromPrg(t, getPrgNumber(t));
    ModifyCurrentPreset(kInitialPresetName);
    sendAllParamsToEditor();
    showMessage(kPresetInitialized, kMessageSuccess);
    displayDirty.store(true);
}

void Velmora::loadInitialBank()
{
    // Preset n starts as factory program n on every track, so each preset
    // is ready to play; preset 0 is current.
    const PresetScope scope(*this);
    restoreFactoryPrgs(-1);
    // Runs from last to first, so that preset 0 is selected last and stays current. With more
    // presets than programs the numbers wrap, and preset kNumPrograms gets program 0.
    for (int preset = NPresets() - 1; preset >= 0; --preset)
    {
        SetCurrentPresetIdx(preset);
        for (int t = 0; t < kNumTracks; ++t)
            setPrgDirect(kModeNormal, t, preset % kNumPrograms); // sets "Track Prg" and loads once
        ModifyCurrentPreset(std::string(factoryNames[static_cast<std::size_t>(preset % kNumPrograms)]).c_str());
    }
}

void Velmora::initAllPrograms()
{
    // Tries in order the startup bank, then the bundle's initial bank, then the factory programs.
    // The startup bank is cleared from memory whenever it is missing or fails to load.
    if (!getStartupBank().empty() && LoadBankFromFXB(getStartupBank()))
        return;
    clearStartupBankInMemory();
    const std::string initialBank = resourcePath(kInitialBankFileName);
    if (!initialBank.empty() && LoadBankFromFXB(initialBank))
        return;
    loadInitialBank();
}
