#pragma once

// The editor's controls. Each sits on the design canvas at its place in
// design units, reads what it shows from the instrument when it is drawn,
// and passes clicks and turns to the instrument: front-panel identifiers to
// the front panel, parameter indices through the host's parameters.

#include "editor/velmora_editor.h"

#include <functional>
#include <string>

class IPopupMenu;

namespace velmora_editor
{
class IQVControl : public juce::Component, public juce::SettableTooltipClient
{
public:
    IQVControl(VelmoraEditor& editor, int identifier);
    int getIdentifier() const { return identifier; }
    // The instrument set the control's value; controls bound to a parameter
    // read it when drawn.
    virtual void setValueFromInstrument(double normalized);
    void setDisabled(bool on);
    bool isDisabled() const { return disabled; }
    void paint(juce::Graphics& g) override;

protected:
    // Draws in design units, the control's top-left at (0, 0).
    virtual void draw(juce::Graphics& g) = 0;
    void place(float x, float y, float w, float h);
    bool isParameter() const { return identifier >= 0; }
    double parameterValue() const;
    static bool isSecondary(const juce::MouseEvent& e);
    void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
                  juce::Colour colour, juce::Justification justification) const;

    VelmoraEditor& editor;
    Velmora& synth;
    const int identifier;
    bool disabled = false;
};

// A picture: the background and the panels' pictures.
class IQVBitmapControl : public IQVControl
{
public:
    IQVBitmapControl(VelmoraEditor& editor, float x, float y, const char* bitmap, int identifier);

protected:
    void draw(juce::Graphics& g) override;
    const Bitmap& picture;
};

class IQVLED : public IQVControl
{
public:
    IQVLED(VelmoraEditor& editor, float x, float y, int identifier);

protected:
    void draw(juce::Graphics& g) override;
    const Bitmap& led;
};

// The front panel's push button.
class IQVUtilityKick : public IQVControl
{
public:
    IQVUtilityKick(VelmoraEditor& editor, float x, float y, int identifier, const char* bitmap);
    void setValueFromInstrument(double normalized) override;
    // Releases it on screen (the front panel keeps its held state).
    void reset();
    bool isLatched() const { return latched; }
    bool isPressed() const { return pressed; }
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics& g) override;

private:
    void openMenu(const juce::MouseEvent& click);
    const Bitmap& button;
    bool pressed = false;
    bool latched = false;
};

class IQVKnobControl : public IQVControl
{
public:
    IQVKnobControl(VelmoraEditor& editor, float x, float y, const char* bitmap, int identifier, bool showValue);
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    double getValue() const;

protected:
    void draw(juce::Graphics& g) override;

private:
    const Bitmap& knob;
    const bool showValue;
    double ownValue = 0.0;
    double dragStart = 0.0;
    bool hovered = false;
};

class IQVNumberDisplay : public IQVControl
{
public:
    IQVNumberDisplay(VelmoraEditor& editor, juce::Rectangle<float> area, int identifier);
    void mouseDown(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics& g) override;

private:
    const Bitmap& digits;
};

// A parameter's switch or selector with one frame per state, the cycle
// check boxes, and the configuration and browser toggles.
class IQVSwitchControl : public IQVControl
{
public:
    IQVSwitchControl(VelmoraEditor& editor, float x, float y, const char* bitmap, int identifier, int frames);
    void mouseDown(const juce::MouseEvent& e) override;
    void setValueFromInstrument(double normalized) override;

protected:
    void draw(juce::Graphics& g) override;

private:
    int frame() const;
    const Bitmap& states;
    double ownValue = 0.0;
};

class IQVSwitchMidiLearn : public IQVControl
{
public:
    IQVSwitchMidiLearn(VelmoraEditor& editor, float x, float y, int identifier);
    void mouseDown(const juce::MouseEvent& e) override;
    void setValueFromInstrument(double normalized) override;

protected:
    void draw(juce::Graphics& g) override;

private:
    const Bitmap& learnBitmap;
    const Bitmap& unlearnBitmap;
    bool learnMode = true;
    double value = 0.0;
};

class IQVTextToggle : public IQVControl
{
public:
    IQVTextToggle(VelmoraEditor& editor, juce::Rectangle<float> area, int identifier);
    void mouseDown(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics& g) override;
};

// The message line.
class IQVTextControl : public IQVControl
{
public:
    IQVTextControl(VelmoraEditor& editor, juce::Rectangle<float> area);
    void setText(const juce::String& text, juce::Colour colour);
    const juce::String& getText() const { return text; }

protected:
    void draw(juce::Graphics& g) override;

private:
    juce::String text;
    juce::Colour colour;
};

// A parameter's value as text; a click lists its values.
class IQVDropDown : public IQVControl
{
public:
    IQVDropDown(VelmoraEditor& editor, juce::Rectangle<float> area, int identifier);
    void mouseDown(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics& g) override;
};

// A track's program: number and name; the number opens the program menu.
class IQVPrgControl : public IQVControl
{
public:
    // track -1 follows the current track.
    IQVPrgControl(VelmoraEditor& editor, juce::Rectangle<float> number, juce::Rectangle<float> name, int track,
                  bool centred);
    void mouseDown(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics& g) override;

private:
    int track() const;
    const int fixedTrack;
    const bool centred;
    juce::Rectangle<float> numberArea;
    juce::Rectangle<float> nameArea;
};

// The current preset's number and name; a click lists the presets.
class IQVPresetMenu : public IQVControl
{
public:
    IQVPresetMenu(VelmoraEditor& editor, juce::Rectangle<float> number, juce::Rectangle<float> name);
    void mouseDown(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics& g) override;

private:
    juce::Rectangle<float> numberArea;
    juce::Rectangle<float> nameArea;
};

// The options menu of the header bar.
class IQVOptionMenu : public IQVControl
{
public:
    IQVOptionMenu(VelmoraEditor& editor, juce::Rectangle<float> area);
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    bool isHovered() const { return hovered; }

protected:
    void draw(juce::Graphics& g) override;

private:
    bool hovered = false;
};

// Under everything: a secondary click on the background lists the sizes.
class IQVSizeContextControl : public IQVControl
{
public:
    explicit IQVSizeContextControl(VelmoraEditor& editor);
    void mouseDown(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics&) override {}
};

// The browser's file field: the chosen file's name; a click chooses one.
class IQVFileControl : public IQVControl
{
public:
    IQVFileControl(VelmoraEditor& editor, juce::Rectangle<float> area);
    void mouseDown(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics& g) override;
};

// A row of the browser's preset list or a cell of its program list.
class IQVScrollItemControl : public IQVControl
{
public:
    IQVScrollItemControl(VelmoraEditor& editor, float x, float y, int index, bool programList);
    void mouseDown(const juce::MouseEvent& e) override;
    // A preset of the instrument's own list is loaded with a double click.
    void mouseDoubleClick(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics& g) override;

private:
    const int index;
    const bool programList;
};

// The scroll bar of a browser list: pages up and down.
class IQVScrollControl : public IQVControl
{
public:
    IQVScrollControl(VelmoraEditor& editor, juce::Rectangle<float> area, int visibleRows, bool programList);
    void mouseDown(const juce::MouseEvent& e) override;

protected:
    void draw(juce::Graphics& g) override;

private:
    juce::Rectangle<float> thumb() const;
    const int visibleRows;
    const bool programList;
};

// Where a menu opened by `click` on `target` appears: at the click point,
// inside the screen, scaled with the control.
juce::PopupMenu::Options menuAtClick(juce::Component& target, const juce::MouseEvent& click);

// Shows an instrument menu at the click; `chosen` gets the menu or submenu
// and the item's index there.
void showMenu(const IPopupMenu& menu, juce::Component& target, const juce::MouseEvent& click,
              std::function<void(const IPopupMenu* in, int item)> chosen);
} // namespace velmora_editor
