#pragma once

// The browser: looks into the instrument's 64 presets, or into the presets
// and programs of a bank, preset or SysEx file, without loading them. The
// left list holds the entries, the right one the selected entry's programs:
// the six its tracks played (T1 to T6), then its stored ones. Clicking a
// program auditions it on the current track; the panel's buttons store it
// or import all of an entry's programs. The editor draws the 20 rows and 60
// cells this keeps labelled. User-interface thread.

#include "instrument/program.h"

#include <array>
#include <string>
#include <vector>

class IByteChunk;
class Velmora;

// One entry: a preset, or a SysEx file's programs.
struct PresetData
{
    std::string name;
    std::vector<Program> trackPrograms; // number = the track, empty for SysEx files
    std::vector<Program> programs;      // stored programs, by number
};

class Browser
{
public:
    static constexpr int kPresetRows = 20;
    static constexpr int kProgramCells = 60;
    // Tags of the panel's controls: the background and buttons, then the
    // preset rows and the program cells.
    static constexpr int kFirstTag = 395;
    static constexpr int kFileControl = 401;
    static constexpr int kFirstRowTag = 415;
    static constexpr int kFirstCellTag = 435;
    static constexpr int kLastTag = 494;

    // What a row or cell shows: a number (-1 for none) and a name; a cell of
    // a track's program shows "T" and the track number.
    struct Label
    {
        int number = -1;
        std::string name;
        bool trackProgram = false;
    };

    explicit Browser(Velmora& owner) : synth(owner) {}

    void show(bool on);
    void setMode(bool file);
    void chooseFile();
    void loadFile(const std::string& file);
    void loadInternalPresets();
    void selectPreset(int index);
    void selectPresetItem(int row);
    void selectProgramItem(int cell);
    void scrollItems(bool programList, bool up);
    void fillPrograms(int start);
    void updateFromCurrentPreset();
    void recordAllPrograms();

    int getSelectedItem(bool programList) const;
    int getStartItem(bool programList) const;
    int getSelectedPreset() const { return selectedPreset; }
    int getSelectedProgram() const { return selectedProgram; }
    int getNPrograms() const;
    bool isShown() const { return shown; }
    bool isFileMode() const { return fileMode; }
    const std::string& getPath() const { return path; }
    const std::vector<PresetData>& getItems() const { return items; }
    const Label& getRow(int row) const { return rows[static_cast<std::size_t>(row)]; }
    const Label& getCell(int cell) const { return cells[static_cast<std::size_t>(cell)]; }

private:
    // The entries of a list of presets (name, flag, state each).
    void parsePresets(const IByteChunk& chunk);
    void labelRows();
    bool validSelection() const { return selectedPreset >= 0 && selectedPreset < static_cast<int>(items.size()); }
    const Program& programItem(const PresetData& entry, int k) const;
    void redraw(int tag) const;

    Velmora& synth;
    std::string path;
    // The folder the file dialog opens in: the last file's.
    std::string folder;
    std::vector<PresetData> items;
    int presetScroll = 0;
    int selectedPreset = -1;
    int programScroll = 0;
    int selectedProgram = -1;
    bool shown = false;
    bool fileMode = false;
    std::array<Label, kPresetRows> rows {};
    std::array<Label, kProgramCells> cells {};
};
