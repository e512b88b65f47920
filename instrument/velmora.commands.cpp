// The commands of the editor's menus and of some front-panel buttons: preset
// and bank files, the startup bank and the settings, sequences as MIDI
// files, programs as SysEx files; and the program menu. They ask through the
// editor (file dialogs, message boxes) and report in its message line. They
// do nothing while the editor is closed. User-interface thread.

#include "instrument/velmora.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace
{
const char* const kDone = "Done.";
const char* const kCannotLoad = "Cannot load file!";
const char* const kCannotSave = "Cannot save file!";
const char* const kErrorTitle = "Error";
// Proposed file name for the save dialog that chooseDefaultPath opens only to pick a folder; the
// chosen file name is discarded and only its folder is kept.
const char* const kIgnoredFileName = "[file name is ignored]";
// Passed as the extension of that folder-choosing dialog, in place of a real file type.
const char* const kAnyExtension = " ";
const char* const kProductFileName = "Velmora";

const char* const kClearSequenceA = "Do you really want to clear Sequence A?";
const char* const kClearSequenceATitle = "Clear Sequence A";
const char* const kClearSequenceB = "Do you really want to clear Sequence B?";
const char* const kClearSequenceBTitle = "Clear Sequence B";

const char* const kLoadProgramFileTitle = "Load Program File";
const char* const kLoadProgramBankFileTitle = "Load Program Bank File";
const char* const kRestoreFactoryProgramTitle = "Restore Factory Program";
const char* const kRestoreAllFactoryProgramsTitle = "Restore All Factory Programs";
const char* const kModifiedProgramTitle = "Modified Program";
// The program number fills "%02u"; the 64-byte buffer in the Save Program command holds the text
// with any number up to 99.
const char* const kStoreProgramFirst = "Please record/store program %02u first.";
// Program number, then track counted from 1; formatted into an 80-byte buffer by the Save Program
// Bank command.
const char* const kStoreProgramOnTrackFirst = "Please record/store program %02u on track %u first.";

const char* const kOverwritePreset = "Do you really want to overwrite the current preset?";
const char* const kPastePresetTitle = "Paste Preset";
const char* const kInitializePreset = "Do you really want to initialize the current preset?";
const char* const kInitializePresetTitle = "Initialize Preset";
// The "%s" in this and the other settings questions is filled by formatted() with a file path.
const char* const kReloadStartupBank = "The Startup Bank is:\n%s\n\nDo you really want to reload all programs?";
const char* const kLoadStartupBankTitle = "Load Startup Bank";
const char* const kUnselectStartupBank = "The Startup Bank is:\n%s\n\nDo you really want to unselect it?";
const char* const kUnselectStartupBankTitle = "Unselect Startup Bank";
const char* const kReloadConfiguration = "The INI configuration file is:\n%s\n\nDo you really want to reload it?";
const char* const kReloadConfigurationTitle = "Reload Configuration";
const char* const kIniFileMissing = "The INI file does not exist.";
const char* const kIniFileProblemTitle = "Problem with INI File";
const char* const kOverwriteConfiguration = "The INI configuration file is:\n%s\n\nDo you really want to overwrite it?";
const char* const kSaveConfigurationTitle = "Save Configuration";
const char* const kWindowSizeSaved = "The current window size was saved to the INI configuration file:\n%s";
const char* const kSaveWindowSizeTitle = "Save Window Size";

// Four submenus of kPrgsPerSubmenu programs each cover programs 0 to 99; createPrgMenu and
// onPrgMenuSelection both number items as submenu * 25 + index, so these labels must match that
// count.
const char* const kPrgSubmenus[] = { "00 - 24", "25 - 49", "50 - 74", "75 - 99" };
constexpr int kPrgsPerSubmenu = 25;
const char* const kPrgItem = "%02u: %s";

// The text with the one "%s" in the format replaced by the value.
std::string formatted(const char* format, const std::string& value)
{
    // With a null buffer and size 0, snprintf writes nothing and returns the length the text
    // needs; a negative result (an encoding error) leaves the text empty.
    const int size = std::snprintf(nullptr, 0, format, value.c_str());
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    // The extra byte lets snprintf write its terminator into the string's own terminating slot, so
    // the result has exactly the measured length.
    std::snprintf(text.data(), text.size() + 1, format, value.c_str());
    return text;
}
} // namespace

// Each of the nine characters in the set becomes '_', and the length stays the same: "A/B:1"
// becomes "A_B_1".
std::string replaceIllegalFileChar(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe)
        if (std::string("\"*/:<>?\\|").find(c) != std::string::npos)
            c = '_';
    return safe;
}

// The folder becomes everything before the last '/' or '\\' of the chosen path, so "/x/y/p.syx"
// gives "/x/y"; a path with neither separator empties the folder.
void makeNewFilePath(std::string& folder, const std::string& file)
{
    const auto separator = file.find_last_of("/\\");
    folder = separator == std::string::npos ? std::string() : file.substr(0, separator);
}

// --- Dialogs -------------------------------------------------------------------

void Velmora::knowPaths()
{
    // From the settings, the first time a dialog needs them.
    if (pathsKnown)
        return;
    // Set before the four reads, so later calls return at once; the startup-bank dialog starts in
    // the home folder rather than a stored path.
    pathsKnown = true;
    pathToPresets = getPresetPath();
    pathToStartUp = getHomeFolder();
    pathToSeqs = getSeqPath();
    pathToPrgs = getPrgPath();
}

// Each getter fills the paths on first use, so callers never see them unread.
const std::string& Velmora::getPathToPresets()
{
    knowPaths();
    return pathToPresets;
}

const std::string& Velmora::getPathToSeqs()
{
    knowPaths();
    return pathToSeqs;
}

const std::string& Velmora::getPathToPrgs()
{
    knowPaths();
    return pathToPrgs;
}

// Returns an empty path when the editor is closed or the dialog is cancelled. A chosen path also
// moves `folder` to that path's folder, so the next dialog of the same kind opens there.
std::string Velmora::promptForFile(const std::string& proposed, std::string& folder, bool save, const char* extension)
{
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return {};
    const std::string path = editor->PromptForFile(proposed, folder, save, extension);
    if (!path.empty())
        makeNewFilePath(folder, path);
    return path;
}

// Success only shows in the message line; a failure also raises a modal error box before the alert
// message.
void Velmora::reportFileResult(bool ok, bool saving)
{
    if (ok)
    {
        showMessage(kDone, kMessageSuccess);
        return;
    }
    const char* text = saving ? kCannotSave : kCannotLoad;
    if (IEditorDelegate* editor = GetEditorDelegate())
        editor->ShowMessageBox(text, kErrorTitle, EMsgBoxType::kOK);
    showMessage(text, kMessageAlert);
}

// `store` is a Synth member taking the folder; after a cancelled dialog nothing is stored and
// `folder` stays as it was.
void Velmora::chooseDefaultPath(std::string& folder, void (Synth::*store)(const char*))
{
    if (!promptForFile(kIgnoredFileName, folder, true, kAnyExtension).empty())
        (this->*store)(folder.c_str());
}

// Any answer but No counts as Yes; with the editor closed the answer is no.
bool Velmora::askYesNo(const std::string& text, const char* title)
{
    IEditorDelegate* editor = GetEditorDelegate();
    return editor != nullptr && editor->ShowMessageBox(text, title, EMsgBoxType::kYesNo) != EMsgBoxResult::kNo;
}

// --- Sequences -----------------------------------------------------------------

void Velmora::runCommand(Seq::SeqCommand command)
{
    if (GetEditorDelegate() == nullptr)
        return;
    // Needed here because the cases below use pathToSeqs directly, not through getPathToSeqs.
    knowPaths();
    // Every command whose value lies from kLoadSeqB to kClearSeqB acts on Sequence B, so the
    // enum's order decides which sequence a command targets.
    const bool b = command >= Seq::kLoadSeqB && command <= Seq::kClearSeqB;
    switch (command)
    {
    case Seq::kLoadSeqA:
    case Seq::kLoadSeqB:
    {
        const std::string path = promptForFile("", pathToSeqs, false, "mid");
        if (!path.empty())
            reportFileResult(importMidiFile(path, b), false);
        break;
    }
    case Seq::kSaveSeqAType0:
    case Seq::kSaveSeqAType1:
    case Seq::kSaveSeqBType0:
    case Seq::kSaveSeqBType1:
    {
        const std::string path = promptForFile(kProductFileName, pathToSeqs, true, "mid");
        if (path.empty())
            break;
        // Called only once a path was chosen, so a cancelled dialog leaves the preset untouched.
        ModifyCurrentPreset();
        // Chooses a type 1 MIDI file; the other two save commands write type 0.
        const bool type1 = command == Seq::kSaveSeqAType1 || command == Seq::kSaveSeqBType1;
        reportFileResult(exportMidiFile(path, type1, b), true);
        break;
    }
    case Seq::kClearSeqA:
    case Seq::kClearSeqB:
        if (askYesNo(b ? kClearSequenceB : kClearSequenceA, b ? kClearSequenceBTitle : kClearSequenceATitle))
            seqClear(b);
        break;
    case Seq::kDefaultSeqPath: chooseDefaultPath(pathToSeqs, &Synth::storeSeqPath); break;
    default: break;
    }
}

// --- Programs ------------------------------------------------------------------

void Velmora::runCommand(Prg::PrgCommand command)
{
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;
    knowPaths();
    const int track = getCurrentTrack();
    // The program on the current track, which the single-program commands below act on.
    const int n = getPrgNumber(track);
    switch (command)
    {
    case Prg::kInitPrg: initPrg(); break;
    case Prg::kLoadPrg:
    case Prg::kLoadPrgBank:
    {
        const bool bank = command == Prg::kLoadPrgBank;
        // A bank load always asks for confirmation; a single load asks only when the program is
        // also used on other tracks. A refusal ends the command before any dialog opens.
        if (bank ? !confirmAllPrgsCommand(kLoadProgramBankFileTitle)
                 : isPrgUsedInOtherTracks(n) && !confirmSinglePrgCommand(kLoadProgramFileTitle))
            break;
        const std::string path = promptForFile("", pathToPrgs, false, "syx");
        if (!path.empty())
            reportFileResult(loadSysExFile(path, bank ? -1 : n), false);
        break;
    }
    case Prg::kSavePrg:
    {
        char text[64];
        // A modified program on the current track stops the save with a message box naming its
        // number; no file dialog opens.
        if (isPrgModified(track))
        {
            std::snprintf(text, sizeof text, kStoreProgramFirst, static_cast<unsigned>(n));
            editor->ShowMessageBox(text, kModifiedProgramTitle, EMsgBoxType::kOK);
            break;
        }
        // A program name may hold characters no file name can.
        const std::string path = promptForFile(replaceIllegalFileChar(getPrgName(track)), pathToPrgs, true, "syx");
        if (path.empty())
            break;
        ModifyCurrentPreset();
        reportFileResult(saveSysExFile(path, n), true);
        break;
    }
    case Prg::kSavePrgBank:
    {
        // The first modified track found aborts the whole bank save; the message counts tracks
        // from 1.
        for (int t = 0; t < kNumTracks; ++t)
        {
            if (!isPrgModified(t))
                continue;
            char text[80];
            std::snprintf(text, sizeof text, kStoreProgramOnTrackFirst, static_cast<unsigned>(getPrgNumber(t)),
                          static_cast<unsigned>(t + 1));
            editor->ShowMessageBox(text, kModifiedProgramTitle, EMsgBoxType::kOK);
            return;
        }
        // The bank file is proposed under the current preset's name, with illegal characters
        // replaced.
        const std::string proposed = replaceIllegalFileChar(GetPresetName(GetCurrentPresetIdx()));
        const std::string path = promptForFile(proposed, pathToPrgs, true, "syx");
        if (path.empty())
            break;
        ModifyCurrentPreset();
        reportFileResult(saveSysExFile(path, -1), true);
        break;
    }
    case Prg::kSaveEnhancedPrgData: setSaveEnhancedPrg(!isSaveEnhancedPrgs()); break;
    case Prg::kRestoreFactoryPrg:
        // Like a single load, a single restore asks only when another track uses the program.
        if (!isPrgUsedInOtherTracks(n) || confirmSinglePrgCommand(kRestoreFactoryProgramTitle))
            restoreFactoryPrgs(n);
        break;
    case Prg::kRestoreAllFactoryPrgs:
        if (confirmAllPrgsCommand(kRestoreAllFactoryProgramsTitle))
            restoreFactoryPrgs(-1);
        break;
    case Prg::kDefaultPrgPath: chooseDefaultPath(pathToPrgs, &Synth::storePrgPath); break;
    default: break; // "Record/Store Program..." is the editor's program menu
    }
}

// --- Presets, banks and settings -------------------------------------------------

void Velmora::runCommand(File::Command command)
{
    IEditorDelegate* editor = GetEditorDelegate();
    if (editor == nullptr)
        return;
    knowPaths();
    // Computed for every command, though only Save Preset proposes it.
    const std::string presetName = replaceIllegalFileChar(GetPresetName(GetCurrentPresetIdx()));
    switch (command)
    {
    case File::kCopyPreset: copyPreset(); break;
    case File::kPastePreset:
        if (askYesNo(kOverwritePreset, kPastePresetTitle))
            pastePreset();
        break;
    case File::kInitPreset:
        if (askYesNo(kInitializePreset, kInitializePresetTitle))
            initPreset();
        break;
    case File::kLoadPreset:
    case File::kLoadBank:
    {
        const bool bank = command == File::kLoadBank;
        const std::string path = promptForFile("", pathToPresets, false, bank ? "fxb" : "fxp");
        if (!path.empty())
            reportFileResult(bank ? LoadBankFromFXB(path) : LoadPresetFromFXP(path), false);
        break;
    }
    case File::kSavePreset:
    case File::kSaveBank:
    {
        const bool bank = command == File::kSaveBank;
        // A bank file is proposed under the product name, a preset file under the current preset's
        // name.
        const std::string path = promptForFile(bank ? kProductFileName : presetName, pathToPresets, true,
                                               bank ? "fxb" : "fxp");
        if (path.empty())
            break;
        ModifyCurrentPreset();
        reportFileResult(bank ? SaveBankAsFXB(path) : SavePresetAsFXP(path), true);
        break;
    }
    case File::kSelectStartupBank:
    {
        const std::string path = promptForFile("", pathToStartUp, false, "fxb");
        if (path.empty())
            break;
        setStartupFxb(path.c_str());
        showMessage(kDone, kMessageSuccess);
        break;
    }
    case File::kLoadStartupBank:
        // The question names the startup bank, and the same path is loaded on Yes.
        if (askYesNo(formatted(kReloadStartupBank, getStartupBank()), kLoadStartupBankTitle))
            reportFileResult(LoadBankFromFXB(getStartupBank()), false);
        break;
    case File::kUnselectStartupBank:
        if (askYesNo(formatted(kUnselectStartupBank, getStartupBank()), kUnselectStartupBankTitle))
            unsetStartupFxb();
        break;
    case File::kDefaultPresetPath: chooseDefaultPath(pathToPresets, &Synth::storePresetPath); break;
    case File::kShowConfigAtStartup:
        // Each toggle flips its setting and then saves just that setting, through its own
        // configuration code.
        setShowConfigAtStartup(!isShowConfigAtStartup());
        saveConfig(kCmdShowConfigAtStartup);
        break;
    case File::kReceiveParameterCCs:
        setReceiveParameterCCs(!isReceiveParameterCCs());
        saveConfig(kCmdReceiveParameterCCs);
        break;
    case File::kDontAskToCommit:
        setDontAskToCommit(!isDontAskToCommit());
        saveConfig(kCmdDontAskToCommit);
        break;
    case File::kReloadConfig:
        // The settings commands go on only on an explicit Yes.
        if (editor->ShowMessageBox(formatted(kReloadConfiguration, getSettingsFile()), kReloadConfigurationTitle,
                                   EMsgBoxType::kYesNo)
                == EMsgBoxResult::kYes
            && loadConfig() == kConfigFileMissing)
            editor->ShowMessageBox(kIniFileMissing, kIniFileProblemTitle, EMsgBoxType::kOK);
        break;
    case File::kSaveConfig:
        if (editor->ShowMessageBox(formatted(kOverwriteConfiguration, getSettingsFile()), kSaveConfigurationTitle,
                                   EMsgBoxType::kYesNo)
            == EMsgBoxResult::kYes)
            saveConfig(kSaveAll);
        break;
    case File::kSaveWindowSize:
        // The size is saved before the box confirms it, whatever the user then clicks.
        saveConfig(kCmdSaveWindowSize);
        editor->ShowMessageBox(formatted(kWindowSizeSaved, getSettingsFile()), kSaveWindowSizeTitle,
                               EMsgBoxType::kOK);
        break;
    case File::kMidiThru:
        setMidiThru(!isMidiThru());
        saveConfig(kCmdMidiThru);
        break;
    case File::kIgnoreProgramChange:
        setIgnoreProgramChange(!isIgnoreProgramChange());
        saveConfig(kCmdIgnoreProgramChange);
        break;
    case File::kCheckForUpdate: checkVersionAgainstWeb(); break;
    default: break;
    }
}

// --- The program menu ----------------------------------------------------------

void Velmora::createPrgMenu(IPopupMenu& menu, int track, const char* title) const
{
    // The menu is rebuilt from nothing each time, so it always shows the current names.
    menu.clear();
    // A negative track means the current track.
    const int n = getPrgNumber(track < 0 ? getCurrentTrack() : track);
    menu.addTitle(title);
    char text[96];
    for (int s = 0; s < 4; ++s)
    {
        IPopupMenu& submenu = menu.addSubmenu(kPrgSubmenus[s]);
        for (int i = 0; i < kPrgsPerSubmenu; ++i)
        {
            // For example, submenu 2, item 3 is program 53.
            const int program = s * kPrgsPerSubmenu + i;
            std::string name;
            {
                // programLock is held just long enough to copy the name, so the formatting below
                // runs unlocked.
                const std::lock_guard<std::mutex> lock(programLock);
                name = programs[static_cast<std::size_t>(program)].name;
            }
            std::snprintf(text, sizeof text, kPrgItem, static_cast<unsigned>(program), name.c_str());
            // Only the current program's item carries its number as a tag, and it is also checked;
            // every other item carries -1.
            IPopupMenu::Item& item = submenu.addItem(text, program == n ? n : -1);
            item.checked = program == n;
        }
    }
}

// Inverts createPrgMenu's numbering: the submenu's rank among the menu's submenu items (the title
// is skipped) times 25, plus the item index; the fourth item of the third submenu gives 53. An
// unknown submenu or an index outside 0 to 24 gives -1.
int Velmora::onPrgMenuSelection(const IPopupMenu* menu, int item, const IPopupMenu* submenu)
{
    if (menu == nullptr || submenu == nullptr || item < 0 || item >= kPrgsPerSubmenu)
        return -1;
    int s = 0;
    for (int i = 0; i < menu->numItems(); ++i)
    {
        if (menu->item(i).submenu == nullptr)
            continue;
        if (menu->item(i).submenu.get() == submenu)
            return s * kPrgsPerSubmenu + item;
        ++s;
    }
    return -1;
}
