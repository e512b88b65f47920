#pragma once

// The numbered commands the editor's menus and some front-panel buttons send
// to the instrument; values not listed (separators, submenu holders) do
// nothing.

namespace File
{
enum Command
{
    kCopyPreset = 0,
    kPastePreset = 1,
    kInitPreset = 2,
    kLoadPreset = 4,
    kSavePreset = 5,
    kLoadBank = 6,
    kSaveBank = 7,
    kSelectStartupBank = 9,
    kLoadStartupBank = 10,
    kUnselectStartupBank = 11,
    kDefaultPresetPath = 13,
    kShowConfigAtStartup = 14,
    kReceiveParameterCCs = 15,
    kDontAskToCommit = 16,
    kReloadConfig = 18,
    kSaveConfig = 19,
    kSaveWindowSize = 22,
    kMidiThru = 25,
    kIgnoreProgramChange = 26,
    kCheckForUpdate = 27,
};
} // namespace File

namespace Seq
{
enum SeqCommand
{
    kLoadSeqA = 0,
    kSaveSeqAType0 = 1,
    kSaveSeqAType1 = 2,
    kClearSeqA = 3,
    kLoadSeqB = 5,
    kSaveSeqBType0 = 6,
    kSaveSeqBType1 = 7,
    kClearSeqB = 8,
    kDefaultSeqPath = 10,
};
} // namespace Seq

namespace Prg
{
enum PrgCommand
{
    kRecordStorePrg = 0,
    kInitPrg = 1,
    kLoadPrg = 3,
    kSavePrg = 4,
    kLoadPrgBank = 5,
    kSavePrgBank = 6,
    kSaveEnhancedPrgData = 7,
    kRestoreFactoryPrg = 9,
    kRestoreAllFactoryPrgs = 10,
    kDefaultPrgPath = 12,
};
} // namespace Prg
