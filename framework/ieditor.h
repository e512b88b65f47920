#pragma once

// The instrument's view of its editor. The instrument never talks to a
// toolkit: the JUCE editor implements this, and tests use a fake that records
// what was shown and answers dialogs, so editor behaviour is testable headless.
// Controls are addressed by tag: a parameter index (0 to 302), or the
// absolute value of a front-panel or editor identifier (304 and up). A button
// control shows a value of 0 as released.
//
// The instrument calls this on the user-interface thread only. What changes
// on the audio thread (a learned controller moves a parameter, a MIDI program
// change restores a preset) reaches the editor at the next idle call.

#include <string>

enum class EMsgBoxType { kOK, kOKCancel, kYesNo, kYesNoCancel };
enum class EMsgBoxResult { kOK, kCancel, kYes, kNo };

class IEditorDelegate
{
public:
    virtual ~IEditorDelegate() = default;

    virtual void SetControlValue(int tag, double normalizedValue) = 0;
    virtual void SetControlHidden(int tag, bool hidden) = 0;
    virtual void SetControlDisabled(int tag, bool disabled) = 0;
    virtual void SetControlDirty(int tag) = 0;
    virtual void SetAllControlsDirty() {}
    // The window at an editor scale (the design canvas times the scale).
    virtual void ResizeEditor(double scale) { (void) scale; }

    // The editor's message line; type 0..3 picks its colour.
    virtual void ShowMessage(const std::string& text, int type) = 0;

    virtual EMsgBoxResult ShowMessageBox(const std::string& text, const std::string& caption,
                                         EMsgBoxType type) = 0;
    virtual void OpenURL(const std::string& url) = 0;

    // A file dialog opened in `folder` with `proposedName` filled in, for a
    // file to write (`save`) or to read, of the extension (without the dot).
    // Returns the chosen path, or empty text when the user cancelled.
    virtual std::string PromptForFile(const std::string& proposedName, const std::string& folder, bool save,
                                      const std::string& extension) = 0;
};
