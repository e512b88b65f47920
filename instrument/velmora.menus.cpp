// The editor's menus, filled and answered here so that every item, check
// mark and disabled state follows the instrument: the options menu, the
// window sizes, the presets, a track's MIDI channel, and the menus of the
// PROGRAM and sequence buttons. The editor shows them and reports the menu
// (or submenu) and position chosen. User-interface thread.

#include "instrument/velmora.h"

#include <cstdio>

namespace
{
const char* const kMakerWebSite = "https://quenvale.example.com";
const char* const kWindowSizeLabels[] = { "50%", "75%", "100%", "200%", "400%", "800%" };
const char* const kPresetSubmenus[] = { "00 - 15", "16 - 31", "32 - 47", "48 - 63" };
constexpr int kPresetsPerSubmenu = 16;
const char* const kRecordStoreTitle = "Record/Store Program";

// Positions of the options menu's submenus.
constexpr int kGlobalMidiItem = 17;
constexpr int kWindowSizeItem = 21;
constexpr int kGoOnlineItem = 24;
// Positions of the window-size menu and of the channel menu.
constexpr int kSaveWindowSizeItem = 7;
constexpr int kFirstChannelItem = 2;
constexpr int kTrackOffItem = 19;
constexpr int kStoreItem = 0;

// Identifies which submenu reported a choice by comparing addresses; a position past the end gives
// null, so it never matches a non-null submenu.
const IPopupMenu* submenuAt(const IPopupMenu& menu, int position)
{
    return position < menu.numItems() ? menu.item(position).submenu.get() : nullptr;
}
} // namespace

// --- Window sizes ----------------------------------------------------------------------

void Velmora::resizeUI(int size)
{
    // An index outside kGuiScales passes a scale of 0.0 instead of reading past the table.
    Synth::resizeUI(size >= 0 && size < kNumGuiSizes ? kGuiScales[size] : 0.0);
}

void Velmora::createSizeMenu(IPopupMenu& menu) const
{
    menu.clear();
    for (const char* label : kWindowSizeLabels)
        menu.addItem(std::string("Set Windows Size to ") + label);
    menu.addSeparator();
    menu.addItem("Save Window Size");
}

void Velmora::onSizeMenuSelection(int item)
{
    // Positions 0 to 5 are the same indices resizeUI takes, so the labels must stay in kGuiScales
    // order; position 6, the separator, does nothing.
    if (item >= 0 && item < kNumGuiSizes)
        resizeUI(item);
    else if (item == kSaveWindowSizeItem)
        runCommand(File::kSaveWindowSize);
}

// --- The options menu --------------------------------------------------------------------

void Velmora::createOptionsMenu(IPopupMenu& menu) const
{
    menu.clear();
    menu.addItem("Copy Preset");
    menu.addItem("Paste Preset").enabled = hasCopiedPreset();
    menu.addItem("Init Preset");
    menu.addSeparator();
    menu.addItem("Load Preset");
    menu.addItem("Save Preset");
    menu.addItem("Load Bank");
    menu.addItem("Save Bank");
    menu.addSeparator();
    menu.addItem("Select Startup Bank");
    const bool startup = !getStartupBank().empty();
    menu.addItem("Load Startup Bank").enabled = startup;
    menu.addItem("Unselect Startup Bank").enabled = startup;
    menu.addSeparator();
    menu.addItem("Default Path for Preset Files...");
    menu.addItem("Show Configuration At Startup").checked = isShowConfigAtStartup();
    menu.addItem("Receive Parameter CCs").checked = isReceiveParameterCCs();
    menu.addItem("Don't Ask To Commit").checked = isDontAskToCommit();
    IPopupMenu& midi = menu.addSubmenu("Global MIDI Settings...");
    midi.addItem("MIDI Thru").checked = isMidiThru();
    midi.addItem("Ignore Program Change").checked = isIgnoreProgramChange();
    menu.addItem("Reload Configuration");
    menu.addItem("Save Configuration");
    menu.addSeparator();
    IPopupMenu& sizes = menu.addSubmenu("Window Size");
    for (const char* label : kWindowSizeLabels)
        sizes.addItem(label);
    menu.addItem("Save Window Size");
    menu.addSeparator();
    IPopupMenu& online = menu.addSubmenu("Go Online...");
    online.addItem("Check Online for Update");
    online.addItem("Visit the Maker's Web Site");
}

void Velmora::onOptionsMenuSelection(const IPopupMenu& menu, int item, const IPopupMenu* in)
{
    if (in == nullptr || item < 0)
        return;
    // Submenus are tested before the top menu, since a choice inside a submenu reports that
    // submenu in `in`.
    if (in == submenuAt(menu, kWindowSizeItem))
    {
        resizeUI(item);
    }
    else if (in == submenuAt(menu, kGlobalMidiItem))
    {
        // MIDI Thru at 0 gives File::kMidiThru and Ignore Program Change at 1 gives the command
        // after it, so those two commands must stay consecutive.
        runCommand(static_cast<File::Command>(File::kMidiThru + item));
    }
    else if (in == submenuAt(menu, kGoOnlineItem))
    {
        // Position 0 checks for updates; any other position opens the site, and only while an
        // editor delegate exists.
        if (item == 0)
            runCommand(File::kCheckForUpdate);
        else if (IEditorDelegate* editor = GetEditorDelegate())
            editor->OpenURL(kMakerWebSite);
    }
    else if (in == &menu)
    {
        // The top-level position is used as the command itself, separators included: Paste Preset
        // at 1 runs command 1. The File::Command values must therefore follow this menu's layout.
        runCommand(static_cast<File::Command>(item));
    }
}

// --- Presets and channels ------------------------------------------------------------------

void Velmora::createPresetMenu(IPopupMenu& menu) const
{
    menu.clear();
    IPopupMenu* submenu = nullptr;
    char text[96];
    for (int i = 0; i < NPresets(); ++i)
    {
        // A new submenu starts every 16 presets, so preset 35 lands in the third submenu ("32 -
        // 47") at position 3.
        if (i % kPresetsPerSubmenu == 0 && i / kPresetsPerSubmenu < 4)
            submenu = &menu.addSubmenu(kPresetSubmenus[i / kPresetsPerSubmenu]);
        // Each item reads like "07: name", and the current preset's item is checked.
        std::snprintf(text, sizeof text, "%02u: %s", static_cast<unsigned>(i), GetPresetName(i).c_str());
        submenu->addItem(text).checked = i == GetCurrentPresetIdx();
    }
}

void Velmora::onPresetMenuSelection(const IPopupMenu& menu, int item, const IPopupMenu* in)
{
    // The submenu's position and the item's position rebuild the index: submenu 2, item 3 gives 2
    // * 16 + 3 = 35.
    for (int s = 0; s < menu.numItems(); ++s)
        if (in != nullptr && in == submenuAt(menu, s) && item >= 0 && item < kPresetsPerSubmenu)
        {
            changePreset(s * kPresetsPerSubmenu + item);
            return;
        }
}

void Velmora::createChannelMenu(IPopupMenu& menu, int track) const
{
    menu.clear();
    // The channel is read once, so every check mark in this menu compares against the same value.
    const int channel = tracks[static_cast<std::size_t>(track)].channel.load();
    const int mode = getVelmoraMode();
    const bool sequence = mode == kModeSequenceA || mode == kModeSequenceB;
    const bool arpeggio = mode == kModeArpUpDown || mode == kModeArpAssign;
    menu.addItem("All MIDI Channels (Omni)").checked = channel == kChannelAll;
    menu.addSeparator();
    char text[48];
    for (int c = 0; c < 16; ++c)
    {
        // In a sequence mode the first kNumTracks channels are labelled as sequences; in an
        // arpeggio mode only kArpChannel gets the arpeggio label.
        if (sequence && c < kNumTracks)
            std::snprintf(text, sizeof text, "MIDI Channel / Sequence %d", c + 1);
        else if (arpeggio && c == kArpChannel)
            std::snprintf(text, sizeof text, "MIDI Channel 6 / Arpeggio");
        else
            std::snprintf(text, sizeof text, "MIDI Channel %d", c + 1);
        menu.addItem(text).checked = channel == c;
    }
    menu.addSeparator();
    menu.addItem("Track Off").checked = channel == kChannelOff;
}

void Velmora::onChannelMenuSelection(int track, int item)
{
    // Separators (1 and 18) and positions outside the menu are ignored.
    if (track < 0 || track >= kNumTracks || item < 0 || item > kTrackOffItem || item == 1 || item == 18)
        return;
    // Omni at 0 maps to kChannelAll; the rest subtract kFirstChannelItem, so position 5 sets
    // channel 3, shown as MIDI Channel 4.
    setParamValue(trackParam(track, kTrackChannel), item == 0 ? kChannelAll : item - kFirstChannelItem);
}

// --- The PROGRAM and sequence buttons' menus ---------------------------------------------------

void Velmora::createProgramButtonMenu(IPopupMenu& menu) const
{
    menu.clear();
    // The store submenu must stay first, since the selection handler finds it at kStoreItem.
    createPrgMenu(menu.addSubmenu("Record/Store Program..."), -1, "Store Program to...");
    menu.addItem("Init Program");
    menu.addSeparator();
    menu.addItem("Load Program SysEx File");
    menu.addItem("Save Program SysEx File");
    menu.addItem("Load Program Bank SysEx File");
    menu.addItem("Save Program Bank SysEx File");
    menu.addItem("Additionally Save Enhanced Program Data").checked = isSaveEnhancedPrgs();
    menu.addSeparator();
    menu.addItem("Restore Factory Program");
    menu.addItem("Restore All Factory Programs");
    menu.addSeparator();
    menu.addItem("Default Path For Program Files...");
}

void Velmora::onProgramButtonMenuSelection(const IPopupMenu& menu, int item, const IPopupMenu* in)
{
    // Items of the top menu map to Prg::PrgCommand by position, separators included, as in the
    // options menu.
    if (in == &menu)
    {
        runCommand(static_cast<Prg::PrgCommand>(item));
        return;
    }
    // A negative result means the choice was not a program in the store submenu.
    const int n = onPrgMenuSelection(submenuAt(menu, kStoreItem), item, in);
    if (n < 0)
        return;
    // A program shared with other tracks is overwritten only after the user confirms.
    if (isPrgUsedInOtherTracks(n) && !confirmSinglePrgCommand(kRecordStoreTitle))
        return;
    // The program is recorded before it is linked to the current track.
    recordPrg(n);
    setPrgLinked(getCurrentTrack(), n);
}

void Velmora::createSequenceMenu(IPopupMenu& menu, bool b) const
{
    menu.clear();
    const char* name = b ? "B" : "A";
    // An empty sequence leaves only loading and the default path enabled.
    const bool empty = (b ? sequenceB : sequenceA).isEmpty();
    menu.addItem(std::string("Load Sequence ") + name + " From MIDI File");
    menu.addItem(std::string("Save Sequence ") + name + " To MIDI Type 0 File").enabled = !empty;
    menu.addItem(std::string("Save Sequence ") + name + " To MIDI Type 1 File").enabled = !empty;
    menu.addItem(std::string("Clear Sequence ") + name).enabled = !empty;
    menu.addSeparator();
    menu.addItem("Default Path For Sequence Files...");
}

void Velmora::onSequenceMenuSelection(bool b, int item)
{
    // Positions 0 to 3 add to the sequence's first load command, so each sequence's four commands
    // must stay consecutive and in menu order; position 4 is the separator.
    if (item >= 0 && item <= 3)
        runCommand(static_cast<Seq::SeqCommand>((b ? Seq::kLoadSeqB : Seq::kLoadSeqA) + item));
    else if (item == 5)
        runCommand(Seq::kDefaultSeqPath);
}

void Velmora::onPrgControlSelection(int track, const IPopupMenu& menu, int item, const IPopupMenu* in)
{
    const int n = onPrgMenuSelection(&menu, item, in);
    if (n < 0)
        return;
    // A negative track means the current track.
    const int t = track < 0 ? getCurrentTrack() : track;
    // While programs are linked and linking is not suspended, -1 is passed instead of the track;
    // any result other than 1 goes on to link the program.
    const bool linked = GetParam(kLinkPrograms)->Bool() && !isLinkSuspended();
    if (proceedOnModifiedProgram(linked ? -1 : t) != 1)
        setPrgLinked(t, n);
}
