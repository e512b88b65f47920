#pragma once

// The instrument's editor: the front panel of the modelled hardware, the
// parameter and configuration panels and the browser, drawn on a design
// canvas of 2048 x 1024 units that the editor scale maps to pixels. It is the
// instrument's abstract editor (the instrument finds controls by tag and asks
// through it for dialogs and files); everything it shows is read from the
// instrument when drawn, and the idle timer lets the instrument refresh it.

#include "framework/ieditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Velmora;
class VelmoraProcessor;

namespace velmora_editor
{
class IQVControl;

// A strip of frames stacked vertically, drawn at two pixels per design unit.
struct Bitmap
{
    juce::Image image;
    int frames = 1;
    float width() const { return image.getWidth() / 2.0f; }
    float height() const { return image.getHeight() / 2.0f / static_cast<float>(frames); }
    // Frame 1 is the top one.
    void draw(juce::Graphics& g, int frame, juce::Point<float> at) const;
};
} // namespace velmora_editor

class VelmoraEditor : public juce::AudioProcessorEditor, public IEditorDelegate, private juce::Timer
{
public:
    static constexpr int kCanvasWidth = 2048;
    static constexpr int kCanvasHeight = 1024;
    static constexpr float kMinScale = 0.25f;
    static constexpr float kMaxScale = 2.0f;

    explicit VelmoraEditor(VelmoraProcessor& processor);
    ~VelmoraEditor() override;

    Velmora& instrument() { return synth; }
    // The artwork by file name, loaded once per editor.
    const velmora_editor::Bitmap& bitmap(const char* name, int frames = 1);
    juce::Font font(float height) const;
    // A parameter edited with the mouse: the host hears of it as of a user's
    // gesture.
    void beginEdit(int index);
    void editParameter(int index, double normalized);
    void endEdit(int index);
    // A text entry over an area of the canvas: `done` gets the text when the
    // user presses Return; Escape or a click elsewhere delivers nothing.
    void openTextEntry(juce::Rectangle<float> area, const juce::String& text,
                       std::function<void(const juce::String&)> done);
    // The window at a scale (the editor scale, 0.25 to 2.0).
    void setScale(float scale);
    float getScale() const { return scale; }

    // The instrument's view of its editor.
    void SetControlValue(int tag, double normalizedValue) override;
    void SetControlHidden(int tag, bool hidden) override;
    void SetControlDisabled(int tag, bool disabled) override;
    void SetControlDirty(int tag) override;
    void SetAllControlsDirty() override;
    void ResizeEditor(double scale) override;
    void ShowMessage(const std::string& text, int type) override;
    EMsgBoxResult ShowMessageBox(const std::string& text, const std::string& caption, EMsgBoxType type) override;
    void OpenURL(const std::string& url) override;
    std::string PromptForFile(const std::string& proposedName, const std::string& folder, bool save,
                              const std::string& extension) override;

    // The control with a tag, or none.
    velmora_editor::IQVControl* findControl(int tag) const;
    // The canvas the controls live on (for tests that click and look).
    juce::Component& getCanvas() { return canvas; }

    void resized() override;

private:
    void timerCallback() override;
    void layout();
    // Attaches a control to the canvas in drawing order; a tag of 0 or more
    // makes it findable.
    template <typename Control>
    Control& attach(std::unique_ptr<Control> control, int tag = -1);

    VelmoraProcessor& processor;
    Velmora& synth;
    juce::Component canvas;
    std::vector<std::unique_ptr<velmora_editor::IQVControl>> controls;
    std::multimap<int, velmora_editor::IQVControl*> tagged;
    std::map<std::string, velmora_editor::Bitmap> bitmaps;
    juce::Typeface::Ptr typeface;
    velmora_editor::IQVControl* messageLine = nullptr;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::ResizableCornerComponent> corner;
    std::unique_ptr<juce::TextEditor> textEntry;
    juce::TooltipWindow tooltips { this };
    float scale = 0.5f;
};
