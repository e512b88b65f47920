/*
 * Fills the browser's entry list from the instrument's serialized presets or from a chosen file,
 * and keeps the 20 row and 60 cell labels in step with scrolling and selection.
 * loadInternalPresets and loadFile clear items and rebuild it, through parsePresets for preset
 * lists and FXP or FXB chunks, or through sysex::getPrgsFromSYX for .syx files. The scroll
 * positions and selections are indices into items and into an entry's track programs followed by
 * its stored ones. Label changes mark their controls dirty through the editor delegate when one
 * exists; selecting a program hands it to the synth, and recordAllPrograms copies an entry's
 * stored programs into the instrument's slots.
 */
#include "instrument/browser.h"

#include "instrument/velmora.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
const char* const kRecordAllQuestion = "This will replace all programs of the current preset. Do you want to continue?";
const char* const kRecordAllTitle = "Record All Programs";
const char* const kBrowsedExtensions = "fxb fxp syx";

// Returns the text from the last dot on, such as ".fxb" for "banks/live.fxb", or empty when there
// is no dot or the last dot lies in a folder name, as in "my.banks/live".
std::string extensionOf(const std::string& file)
{
    const auto dot = file.find_last_of('.');
    const auto separator = file.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return {};
    return file.substr(dot);
}
} // namespace

// --- Entries -------------------------------------------------------------------

void Browser::parsePresets(const IByteChunk& chunk)
{
    int pos = 0;
    // Records follow one another: a 32-bit length, that many name bytes, a one-byte flag and, if
    // it is set, a state. The loop runs while pos is positive, or at 0 in a non-empty chunk, so a
    // negative position from getPrgsFromState ends it.
    while (pos > 0 || (pos == 0 && chunk.Size() > 0))
    {
        std::int32_t length = 0;
        if (chunk.Size() - pos < 4)
            return;
        pos = chunk.Get(&length, pos);
        // A zero or negative length means no name bytes.
        const int nameBytes = length < 1 ? 0 : length;
        if (nameBytes >= chunk.Size() - pos)
            return; // the flag would lie beyond the chunk
        PresetData entry;
        const char* name = reinterpret_cast<const char*>(chunk.GetData() + pos);
        // strnlen ends the name at its first NUL within the length, dropping any padding, and
        // reads no byte past nameBytes.
        entry.name.assign(name, strnlen(name, static_cast<std::size_t>(nameBytes)));
        pos += nameBytes;
        std::uint8_t initialized = 0;
        pos = chunk.Get(&initialized, pos);
        // An unset flag has no state after it, so the next record starts right after the flag and
        // this preset gets no entry.
        if (initialized == 0)
            continue;
        pos = synth.getPrgsFromState(chunk, entry.programs, entry.trackPrograms, pos);
        // An entry whose state fails to read is dropped, and its negative position ends the loop.
        if (pos > 0)
            items.push_back(std::move(entry));
    }
}

void Browser::loadInternalPresets()
{
    items.clear();
    IByteChunk presets;
    synth.SerializePresets(presets);
    parsePresets(presets);
}

void Browser::loadFile(const std::string& file)
{
    path = file;
    // Only a non-empty path resets the scrolls and switches to file mode; an empty one still
    // clears the list, leaving no entries.
    if (!path.empty())
    {
        presetScroll = 0;
        programScroll = 0;
        fileMode = true;
        // Showing again re-enables the file control now that fileMode is set.
        if (shown)
            show(true);
    }
    selectedPreset = 0;
    items.clear();
    const std::string extension = extensionOf(path);
    // A SysEx file gives a single entry named after the file, with no track programs; stable_sort
    // keeps programs sharing a number in file order.
    if (extension == ".syx" || extension == ".SYX")
    {
        PresetData entry;
        if (sysex::getPrgsFromSYX(path, entry.programs))
        {
            std::stable_sort(entry.programs.begin(), entry.programs.end(),
                             [](const Program& a, const Program& b) { return a.number < b.number; });
            const auto separator = path.find_last_of("/\\");
            entry.name = separator == std::string::npos ? path : path.substr(separator + 1);
            items.push_back(std::move(entry));
        }
    }
    else
    {
        IByteChunk chunk;
        if (extension == ".fxp" || extension == ".FXP")
            synth.getChunkFromFXP(path, chunk);
        else if (extension == ".fxb" || extension == ".FXB")
            synth.getChunkFromFXB(path, chunk);
        // Any other extension leaves the chunk empty, so the list stays empty.
        parsePresets(chunk);
    }
    labelRows();
    // Selects the first entry when there is one and refills the cells in any case.
    selectPresetItem(0);
}

// --- Showing and modes ----------------------------------------------------------------

void Browser::show(bool on)
{
    shown = on;
    if (IEditorDelegate* editor = synth.GetEditorDelegate())
    {
        // Hides or shows every control from kFirstTag to kLastTag, then enables the file control
        // only in file mode.
        for (int tag = kFirstTag; tag <= kLastTag; ++tag)
            editor->SetControlHidden(tag, !on);
        editor->SetControlDisabled(kFileControl, !fileMode);
    }
    // Internal mode rereads the presets on each showing, then selects the instrument's current
    // preset.
    if (on && !fileMode)
    {
        loadInternalPresets();
        selectPreset(synth.GetCurrentPresetIdx());
    }
}

void Browser::setMode(bool file)
{
    presetScroll = 0;
    programScroll = 0;
    fileMode = file;
    // Internal mode rebuilds the list and selects the previous index again if it still exists.
    if (!file)
    {
        loadInternalPresets();
        if (validSelection())
            selectPreset(selectedPreset);
    }
    if (shown)
        show(true);
}

void Browser::chooseFile()
{
    IEditorDelegate* editor = synth.GetEditorDelegate();
    if (editor == nullptr)
        return;
    const std::string file = editor->PromptForFile("", folder, false, kBrowsedExtensions);
    // An empty name from the dialog leaves the browser unchanged.
    if (file.empty())
        return;
    makeNewFilePath(folder, file);
    loadFile(file);
}

// --- Selection and scrolling ------------------------------------------------------------

void Browser::labelRows()
{
    // Row r shows entry presetScroll + r; rows past the last entry are reset to number -1 and no
    // name. With 25 entries and presetScroll 20, rows 0 to 4 show entries 20 to 24 and rows 5 to
    // 19 are blank.
    for (int r = 0; r < kPresetRows; ++r)
    {
        Label& row = rows[static_cast<std::size_t>(r)];
        const int entry = presetScroll + r;
        row = Label {};
        if (entry < static_cast<int>(items.size()))
        {
            row.number = entry;
            row.name = items[static_cast<std::size_t>(entry)].name;
        }
        redraw(kFirstRowTag + r);
    }
}

void Browser::selectPreset(int index)
{
    if (index < 0)
        return;
    selectedPreset = index;
    labelRows();
    // Steps a page at a time toward the index; the before check ends the loop when scrollItems
    // does not move, at the top or when a step would pass the list's end.
    while (index < presetScroll)
    {
        const int before = presetScroll;
        scrollItems(false, true);
        if (presetScroll == before)
            break;
    }
    while (index > presetScroll + kPresetRows - 1)
    {
        const int before = presetScroll;
        scrollItems(false, false);
        if (presetScroll == before)
            break;
    }
    // With 25 entries, index 24 from presetScroll 0 scrolls once to 20 and selects row 4.
    selectPresetItem(index - presetScroll);
}

void Browser::selectPresetItem(int row)
{
    // A row is taken only when it shows an entry; previous is read before selectedPreset changes
    // so the old row is marked too.
    if (row >= 0 && row < kPresetRows && presetScroll + row < static_cast<int>(items.size()))
    {
        const int previous = getSelectedItem(false);
        selectedPreset = presetScroll + row;
        updateFromCurrentPreset();
        redraw(kFirstRowTag + row);
        if (previous >= 0)
            redraw(kFirstRowTag + previous);
    }
    // A valid selection, new or kept, returns the program list to its top and clears the program
    // selection; fillPrograms then blanks the cells if nothing valid is selected.
    if (validSelection())
    {
        programScroll = 0;
        selectedProgram = -1;
    }
    fillPrograms(0);
}

// k counts the track programs first, then the stored ones: with six track programs, k 6 is stored
// program 0. k must be below getNPrograms.
const Program& Browser::programItem(const PresetData& entry, int k) const
{
    const int tracks = static_cast<int>(entry.trackPrograms.size());
    return k < tracks ? entry.trackPrograms[static_cast<std::size_t>(k)]
                      : entry.programs[static_cast<std::size_t>(k - tracks)];
}

void Browser::fillPrograms(int start)
{
    for (int j = 0; j < kProgramCells; ++j)
    {
        Label& cell = cells[static_cast<std::size_t>(j)];
        cell = Label {};
        const int k = start + j;
        if (validSelection() && k < getNPrograms())
        {
            const PresetData& entry = items[static_cast<std::size_t>(selectedPreset)];
            const int tracks = static_cast<int>(entry.trackPrograms.size());
            cell.trackProgram = k < tracks;
            // Track cells number from 1, stored programs from 0.
            cell.number = cell.trackProgram ? k + 1 : k - tracks;
            cell.name = programItem(entry, k).name;
        }
        redraw(kFirstCellTag + j);
    }
}

void Browser::scrollItems(bool programList, bool up)
{
    int& position = programList ? programScroll : presetScroll;
    const int step = programList ? kProgramCells : kPresetRows;
    const int length = programList ? getNPrograms() : static_cast<int>(items.size());
    const int before = position;
    // A page step that would start at or past the end is undone, so the last page may be partial
    // but never empty; upward steps clamp at 0. With 25 entries, down goes 0 to 20 and stays at
    // 20, up goes 20 to 0.
    position += up ? -step : step;
    if (position >= length)
        position = before;
    position = std::max(position, 0);
    if (programList)
        fillPrograms(position);
    else
        labelRows();
}

void Browser::selectProgramItem(int cell)
{
    // Cells without a program are ignored.
    if (!validSelection() || cell < 0 || cell >= kProgramCells || programScroll + cell >= getNPrograms())
        return;
    // previous is computed before selectedProgram changes, so both the old and the new cell are
    // marked for redrawing.
    const int previous = getSelectedItem(true);
    redraw(kFirstCellTag + cell);
    if (previous >= 0)
        redraw(kFirstCellTag + previous);
    selectedProgram = programScroll + cell;
    synth.setCurrentPrgData(programItem(items[static_cast<std::size_t>(selectedPreset)], selectedProgram));
}

int Browser::getSelectedItem(bool programList) const
{
    // The selection's place on the visible page, or -1 when nothing is selected or it is scrolled
    // out of view: selectedPreset 24 gives row 4 at presetScroll 20 and -1 at presetScroll 0.
    const int item = programList ? selectedProgram - programScroll : selectedPreset - presetScroll;
    const int visible = programList ? kProgramCells : kPresetRows;
    return (programList ? selectedProgram : selectedPreset) >= 0 && item >= 0 && item < visible ? item : -1;
}

int Browser::getStartItem(bool programList) const
{
    if (programList)
        return getNPrograms() > 0 ? programScroll : 0;
    return items.empty() ? 0 : presetScroll;
}

int Browser::getNPrograms() const
{
    if (!validSelection())
        return 0;
    const PresetData& entry = items[static_cast<std::size_t>(selectedPreset)];
    return static_cast<int>(entry.trackPrograms.size() + entry.programs.size());
}

// --- The current preset and importing -----------------------------------------------------

void Browser::updateFromCurrentPreset()
{
    // Only the instrument's current preset is refreshed, and only while it is shown in internal
    // mode. ModifyCurrentPreset runs first, then the serialized state is read back into the entry,
    // so its lists follow the live programs.
    if (!shown || fileMode || selectedPreset != synth.GetCurrentPresetIdx() || !validSelection())
        return;
    synth.ModifyCurrentPreset();
    IByteChunk state;
    synth.SerializeState(state);
    PresetData& entry = items[static_cast<std::size_t>(selectedPreset)];
    synth.getPrgsFromState(state, entry.programs, entry.trackPrograms, 0);
    fillPrograms(0);
}

void Browser::recordAllPrograms()
{
    IEditorDelegate* editor = synth.GetEditorDelegate();
    if (editor == nullptr || !validSelection())
        return;
    // Nothing changes unless the answer is Yes.
    if (editor->ShowMessageBox(kRecordAllQuestion, kRecordAllTitle, EMsgBoxType::kYesNo) != EMsgBoxResult::kYes)
        return;
    const PresetData& entry = items[static_cast<std::size_t>(selectedPreset)];
    // At most kNumPrograms are copied; with fewer, the remaining slots keep their programs. Track
    // programs are not copied.
    const int count = std::min(Velmora::kNumPrograms, static_cast<int>(entry.programs.size()));
    for (int i = 0; i < count; ++i)
    {
        Program program = entry.programs[static_cast<std::size_t>(i)];
        // Each program takes its slot's number, whatever number it had before.
        program.number = static_cast<std::uint8_t>(i);
        synth.setPrgSlot(i, program);
        synth.updateTrackPrgs(i);
    }
    // Called once after all slots are set.
    synth.ModifyCurrentPreset();
}

void Browser::redraw(int tag) const
{
    // Without an editor nothing is marked.
    if (IEditorDelegate* editor = synth.GetEditorDelegate())
        editor->SetControlDirty(tag);
}
