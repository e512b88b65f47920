/*
 * Implements the editor's controls, each an IQVControl that keeps the editor, the instrument and
 * an identifier, and sits on the canvas through place(). At paint time a control picks the
 * resampling quality and calls its own draw(), which reads the state it shows straight from the
 * instrument, then shades it if disabled. Mouse handlers send actions either to the instrument or,
 * for parameters, through the editor's beginEdit, editParameter and endEdit. Instrument menus are
 * converted into JUCE popup menus by showMenu and shown asynchronously. Each caller keeps its
 * IPopupMenu in a shared_ptr captured by the callback, so the menu stays alive until a choice
 * arrives.
 */
#include "editor/velmora.controls.h"

#include "framework/ipopupmenu.h"
#include "instrument/velmora.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace velmora_editor
{
namespace
{
// Vertical drag over the knob's height times this covers its range.
constexpr double kKnobGearing = 4.0;
// Knob strips have 65 frames, and draw maps a value from 0 to 1 onto frames 1 to 65; for example,
// 0.5 gives 1 + lround(32) = 33.
constexpr int kKnobFrames = 65;
// Sizes in design units: the readout's corner radius, the readout's font size, and the corner
// radius of button highlights.
constexpr float kReadoutCorner = 16.0f;
constexpr float kReadoutTextSize = 28.0f;
constexpr float kHighlightCorner = 4.0f;
constexpr float kButtonOffset = 2.0f; // a button's bounds reach 2 units left and up

// Takes alpha first and then red, green and blue, and reorders them for juce::Colour's (r, g, b,
// a) constructor. Each int is cast to uint8, so a value outside 0..255 wraps.
juce::Colour argb(int a, int r, int g, int b)
{
    return juce::Colour(static_cast<juce::uint8>(r), static_cast<juce::uint8>(g), static_cast<juce::uint8>(b),
                        static_cast<juce::uint8>(a));
}

// Latching buttons toggle their on-screen latch in mouseDown, and mouseUp then withholds buttonUp
// while they stay latched. The track range assumes kBtnTrack6 is numerically below kBtnTrack1.
bool isLatching(int id)
{
    return id == kBtnStore || id == kBtnClick || id == kBtnRecord || (id >= kBtnTrack6 && id <= kBtnTrack1);
}
} // namespace

// The image is a vertical strip of `frames` equal frames, and `frame` counts from 1. Out-of-range
// frames clamp to the first or last frame. Integer division drops any leftover rows: a 130-pixel
// image with 2 frames gives 65 rows each, and frame 2 uses rows 65 to 129. An invalid image draws
// nothing.
void Bitmap::draw(juce::Graphics& g, int frame, juce::Point<float> at) const
{
    if (!image.isValid())
        return;
    const int frameHeight = image.getHeight() / frames;
    const int index = std::clamp(frame, 1, frames) - 1;
    const juce::Image strip = image.getClippedImage({ 0, index * frameHeight, image.getWidth(), frameHeight });
    // The chosen frame is stretched to the bitmap's width() by height() at `at`, which is given in
    // the control's own units.
    g.drawImage(strip, { at.x, at.y, width(), height() }, juce::RectanglePlacement::stretchToFit);
}

juce::PopupMenu::Options menuAtClick(juce::Component& target, const juce::MouseEvent& click)
{
    // The target still gives the menu the editor's scale; the area of one
    // pixel at the click puts it there (JUCE moves it back inside the screen).
    const auto at = click.getScreenPosition();
    return juce::PopupMenu::Options().withTargetComponent(&target).withTargetScreenArea({ at.x, at.y, 1, 1 });
}

// JUCE item ids are positions in the shared `entries` list, which maps each id back to its source
// menu and index. Separators, titles and submenu headers get no entry, so leaf ids stay contiguous
// across nested submenus. The list is shared so the async callback still owns it after showMenu
// returns.
void showMenu(const IPopupMenu& menu, juce::Component& target, const juce::MouseEvent& click,
              std::function<void(const IPopupMenu* in, int item)> chosen)
{
    struct Entry
    {
        const IPopupMenu* menu;
        int item;
    };
    auto entries = std::make_shared<std::vector<Entry>>();
    // Captures itself by reference so it can recurse into submenus. This is valid only because
    // convert runs synchronously inside showMenu.
    std::function<juce::PopupMenu(const IPopupMenu&)> convert = [&](const IPopupMenu& source) {
        juce::PopupMenu out;
        for (int i = 0; i < source.numItems(); ++i)
        {
            const IPopupMenu::Item& item = source.item(i);
            if (item.separator)
                out.addSeparator();
            else if (item.title)
                out.addSectionHeader(item.text);
            else if (item.submenu != nullptr)
                out.addSubMenu(item.text, convert(*item.submenu), item.enabled);
            else
            {
                entries->push_back({ &source, i });
                // JUCE reserves id 0 for a dismissed menu, so the size after push_back serves as a
                // 1-based id; for example, the third leaf gets id 3.
                out.addItem(static_cast<int>(entries->size()), item.text, item.enabled, item.checked);
            }
        }
        return out;
    };
    juce::PopupMenu shown = convert(menu);
    shown.showMenuAsync(menuAtClick(target, click),
                        [entries, chosen = std::move(chosen)](int result) {
                            // A result of 0 (dismissed) or any id outside the list is ignored.
                            // `chosen` receives the submenu pointer taken from the caller's
                            // IPopupMenu, so that menu must outlive the popup.
                            if (result > 0 && result <= static_cast<int>(entries->size()))
                                chosen((*entries)[static_cast<std::size_t>(result - 1)].menu,
                                       (*entries)[static_cast<std::size_t>(result - 1)].item);
                        });
}

// --- IQVControl ----------------------------------------------------------------------------

IQVControl::IQVControl(VelmoraEditor& e, int id) : editor(e), synth(e.instrument()), identifier(id)
{
}

// Only repaints, because parameter-bound controls fetch their value in draw.
void IQVControl::setValueFromInstrument(double)
{
    repaint();
}

void IQVControl::setDisabled(bool on)
{
    disabled = on;
    // Blocks clicks on the control and its children while disabled. The repaint adds or removes
    // the dark overlay.
    setInterceptsMouseClicks(!on, !on);
    repaint();
}

void IQVControl::paint(juce::Graphics& g)
{
    // The artwork has two pixels per unit: shrunk below 400% it needs the
    // careful filter, from 400% up it is drawn at or above its own size.
    g.setImageResamplingQuality(editor.getScale() < 1.0f ? juce::Graphics::highResamplingQuality
                                                         : juce::Graphics::mediumResamplingQuality);
    // Draws the artwork first so that the disabled shade lies over it.
    draw(g);
    if (disabled)
        g.fillAll(juce::Colours::black.withAlpha(0.45f));
}

void IQVControl::place(float x, float y, float w, float h)
{
    // Rounds outward to whole units: x = 10.5 with w = 3 yields bounds from 10 to 14, a width of
    // 4.
    setBounds(juce::Rectangle<float>(x, y, w, h).getSmallestIntegerContainer());
}

double IQVControl::parameterValue() const
{
    const IParam* param = synth.GetParam(identifier);
    // A missing parameter reads as 0, and stored values are clamped to the range 0 to 1.
    return param != nullptr ? std::clamp(param->GetNormalized(), 0.0, 1.0) : 0.0;
}

bool IQVControl::isSecondary(const juce::MouseEvent& e)
{
    // A right click, or any click with Ctrl or Shift held, counts as secondary.
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown() || e.mods.isShiftDown();
}

void IQVControl::drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
                          juce::Colour colour, juce::Justification justification) const
{
    g.setColour(colour);
    g.setFont(editor.font(size));
    // Draws a single line, which may be squeezed to 80% of its width before it is truncated.
    g.drawFittedText(text, area.toNearestInt(), justification, 1, 0.8f);
}

// --- Pictures and LEDs -----------------------------------------------------------------------

IQVBitmapControl::IQVBitmapControl(VelmoraEditor& e, float x, float y, const char* bitmap, int id)
    : IQVControl(e, id), picture(e.bitmap(bitmap))
{
    place(x, y, picture.width(), picture.height());
    // Lets clicks fall through to whatever lies behind the picture.
    setInterceptsMouseClicks(false, false);
}

void IQVBitmapControl::draw(juce::Graphics& g)
{
    picture.draw(g, 1, {});
}

IQVLED::IQVLED(VelmoraEditor& e, float x, float y, int id) : IQVControl(e, id), led(e.bitmap("led.png", 2))
{
    place(x, y, led.width(), led.height());
    setInterceptsMouseClicks(false, false);
}

void IQVLED::draw(juce::Graphics& g)
{
    // Uses frame 2 of the two-frame LED strip while the instrument reports the LED on, and frame 1
    // otherwise.
    led.draw(g, synth.getLED(identifier) ? 2 : 1, {});
}

// --- IQVUtilityKick ----------------------------------------------------------------------------

IQVUtilityKick::IQVUtilityKick(VelmoraEditor& e, float x, float y, int id, const char* bitmap)
    : IQVControl(e, id), button(e.bitmap(bitmap, 2))
{
    // Bounds are widened by the offset to the left and upward, and draw shifts the artwork back by
    // the same amount. With x = 100 the bounds start at 98 and the artwork sits at 98 + 2 = 100.
    place(x - kButtonOffset, y - kButtonOffset, button.width() + kButtonOffset, button.height() + kButtonOffset);
    // Only the three menu-capable buttons show a pointing cursor.
    if (id == kBtnDisplayPrg || id == kBtnSeqA || id == kBtnSeqB)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void IQVUtilityKick::setValueFromInstrument(double normalized)
{
    // Only a zero value clears the on-screen state; any other value leaves it as it is.
    if (normalized == 0.0)
        reset();
}

void IQVUtilityKick::reset()
{
    // Clears only the on-screen flags and sends nothing to the instrument.
    latched = false;
    pressed = false;
    repaint();
}

void IQVUtilityKick::draw(juce::Graphics& g)
{
    // The highlight spans the widened width but only the bitmap's height.
    const juce::Rectangle<float> highlight(0.0f, 0.0f, button.width() + kButtonOffset, button.height());
    const bool menuButton = identifier == kBtnDisplayPrg || identifier == kBtnSeqA || identifier == kBtnSeqB;
    // Drawing is layered: the menu buttons' outline while the configuration is shown, then the
    // button frame, then a reddish tint when latched, then a greenish tint for a sequence button
    // whose sequence holds events.
    if (synth.isConfigShown() && menuButton)
    {
        g.setColour(argb(96, 192, 255, 0));
        g.drawRoundedRectangle(highlight.reduced(2.0f), kHighlightCorner, 4.0f);
    }
    button.draw(g, pressed ? 2 : 1, { kButtonOffset, kButtonOffset });
    if (latched)
    {
        g.setColour(argb(96, 192, 64, 32));
        g.fillRoundedRectangle(highlight, kHighlightCorner);
    }
    const bool holdsEvents = (identifier == kBtnSeqA && !synth.getSequenceA().isEmpty())
                          || (identifier == kBtnSeqB && !synth.getSequenceB().isEmpty());
    if (synth.isConfigShown() && holdsEvents)
    {
        g.setColour(argb(96, 32, 192, 64));
        g.fillRoundedRectangle(highlight, kHighlightCorner);
    }
}

void IQVUtilityKick::mouseDown(const juce::MouseEvent& e)
{
    const bool secondary = isSecondary(e);
    bool called = false;
    bool drawnPressed = false;
    if (isLatching(identifier))
    {
        // Any click releases a latched button, while an unlatched one latches only on a right
        // click. buttonDown is sent either way, and its result decides the pressed frame.
        latched = latched ? false : e.mods.isRightButtonDown();
        drawnPressed = synth.buttonDown(identifier, secondary);
        called = true;
    }
    else if ((identifier == kBtnDisplayPrg || identifier == kBtnSeqA || identifier == kBtnSeqB) && secondary)
    {
        // The program display opens its menu in any mode. Sequence buttons open theirs only when
        // the mode is neither sequence A nor sequence B.
        const int mode = synth.getVelmoraMode();
        // A playing or recording sequence keeps its menu shut.
        if (identifier == kBtnDisplayPrg || (mode != Velmora::kModeSequenceA && mode != Velmora::kModeSequenceB))
            openMenu(e);
    }
    else
    {
        latched = false;
        // The menu buttons reach this branch only on a primary click, so they always pass false
        // here.
        drawnPressed = synth.buttonDown(identifier, secondary && identifier != kBtnDisplayPrg
                                                        && identifier != kBtnSeqA && identifier != kBtnSeqB);
        called = true;
    }
    // mouseDown can only set `pressed`; clearing it is left to mouseUp and reset.
    if (called && drawnPressed)
        pressed = true;
    repaint();
}

void IQVUtilityKick::mouseUp(const juce::MouseEvent&)
{
    // A latched button stays held for the front panel.
    if (latched)
        return;
    synth.buttonUp(identifier);
    pressed = false;
    repaint();
}

void IQVUtilityKick::openMenu(const juce::MouseEvent& click)
{
    // The shared_ptr captured by the callback keeps the menu, and the submenu pointers showMenu
    // hands back, alive while the popup is open.
    auto menu = std::make_shared<IPopupMenu>();
    if (identifier == kBtnDisplayPrg)
    {
        synth.createProgramButtonMenu(*menu);
        showMenu(*menu, *this, click, [this, menu](const IPopupMenu* in, int item) {
            // The program menu needs to know which submenu the item came from, while the sequence
            // menu below uses only the item index.
            synth.onProgramButtonMenuSelection(*menu, item, in);
        });
        return;
    }
    // `b` chooses sequence B both for building the menu and for applying the selection.
    const bool b = identifier == kBtnSeqB;
    synth.createSequenceMenu(*menu, b);
    showMenu(*menu, *this, click, [this, menu, b](const IPopupMenu*, int item) { synth.onSequenceMenuSelection(b, item); });
}

// --- IQVKnobControl -------------------------------------------------------------------------------

IQVKnobControl::IQVKnobControl(VelmoraEditor& e, float x, float y, const char* bitmap, int id, bool value)
    : IQVControl(e, id), knob(e.bitmap(bitmap, kKnobFrames)), showValue(value && id >= 0)
{
    // The readout is allowed only for parameter identifiers, because draw asks the parameter for
    // its display text.
    place(x, y, knob.width(), knob.height());
}

double IQVKnobControl::getValue() const
{
    // Parameters read the host's value; any other knob returns its locally stored position.
    return isParameter() ? parameterValue() : ownValue;
}

void IQVKnobControl::draw(juce::Graphics& g)
{
    if (identifier == kKnobValue || identifier == kKnobVolume)
    {
        // The value and volume knobs follow the instrument's own knob position. A negative
        // position leaves the last stored value.
        const double position = synth.getKnob(identifier);
        if (position >= 0.0)
            ownValue = position;
    }
    const double value = getValue();
    // Example: a value of 0.25 gives 1 + lround(16) = frame 17.
    knob.draw(g, 1 + static_cast<int>(std::lround(value * (kKnobFrames - 1))), {});
    // The readout covers the knob with a rounded box only while the pointer is over a knob that
    // shows values.
    if (showValue && hovered)
    {
        const juce::Rectangle<float> area(0.0f, 0.0f, knob.width(), knob.height());
        g.setColour(argb(160, 64, 64, 64));
        g.fillRoundedRectangle(area, kReadoutCorner);
        std::string text;
        synth.GetParam(identifier)->GetDisplay(text);
        drawText(g, text, area, kReadoutTextSize, argb(255, 64, 255, 64), juce::Justification::centred);
    }
}

void IQVKnobControl::mouseDown(const juce::MouseEvent&)
{
    // The value at press is the base for every drag step. beginEdit here pairs with endEdit in
    // mouseUp.
    dragStart = getValue();
    if (isParameter())
        editor.beginEdit(identifier);
}

void IQVKnobControl::mouseDrag(const juce::MouseEvent& e)
{
    // Moving upward gives a negative Y distance and so raises the value. With a knob height of
    // 100, the full range takes 400 units; dragging 100 up from 0.5 gives 0.75, clamped at 0 and
    // 1.
    const double value =
        std::clamp(dragStart - e.getDistanceFromDragStartY() / (knob.height() * kKnobGearing), 0.0, 1.0);
    if (isParameter())
    {
        // A parameter changes through the editor inside the open edit gesture. Other knobs store
        // the value and send it with setKnob.
        editor.editParameter(identifier, value);
    }
    else
    {
        ownValue = value;
        synth.setKnob(identifier, value);
    }
    repaint();
}

void IQVKnobControl::mouseUp(const juce::MouseEvent&)
{
    if (isParameter())
        editor.endEdit(identifier);
}

void IQVKnobControl::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    // The tuning name is fetched again on each entry, so the tooltip reflects the current tuning.
    if (identifier == Velmora::kMasterTune)
        setTooltip(synth.getTuningName());
    repaint();
}

void IQVKnobControl::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

// --- IQVNumberDisplay --------------------------------------------------------------------------

IQVNumberDisplay::IQVNumberDisplay(VelmoraEditor& e, juce::Rectangle<float> area, int id)
    : IQVControl(e, id), digits(e.bitmap("digits.png", 16))
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // Only the track display takes clicks; the other displays let clicks through.
    if (id == kDisplayTrack)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    else
        setInterceptsMouseClicks(false, false);
}

void IQVNumberDisplay::draw(juce::Graphics& g)
{
    // The second digit's slot is aligned to the control's right edge.
    const float right = static_cast<float>(getWidth()) - digits.width();
    if (identifier == kDisplayLED)
    {
        // The left slot shows frame (code / 16) % 16 + 1, and the right slot appears only when the
        // code is below 256, showing code % 16 + 1. A code of 42 gives frames 3 and 11.
        const int code = synth.getLEDDisplay();
        digits.draw(g, (code / 16) % 16 + 1, {});
        if (code < 256)
            digits.draw(g, code % 16 + 1, { right, 0.0f });
        return;
    }
    if (identifier == kDisplayTrack)
    {
        // The frame is the track index plus 2, so track 0 draws frame 2.
        digits.draw(g, synth.getCurrentTrack() + 2, {});
        return;
    }
    // Any other display draws frame 1 in both slots.
    digits.draw(g, 1, {});
    digits.draw(g, 1, { right, 0.0f });
}

void IQVNumberDisplay::mouseDown(const juce::MouseEvent& e)
{
    if (identifier != kDisplayTrack)
        return;
    juce::PopupMenu menu;
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        menu.addItem(t + 1, juce::String(t + 1), true, t == synth.getCurrentTrack());
    menu.showMenuAsync(menuAtClick(*this, e), [this](int result) {
        if (result <= 0)
            return;
        // The result is converted back to a track index, which is selected before its program
        // parameters are shown.
        synth.setTrack(result - 1);
        synth.showPrgParams(result - 1);
        repaint();
    });
}

// --- Switches ----------------------------------------------------------------------------------

IQVSwitchControl::IQVSwitchControl(VelmoraEditor& e, float x, float y, const char* bitmap, int id, int frames)
    : IQVControl(e, id), states(e.bitmap(bitmap, frames))
{
    place(x, y, states.width(), states.height());
}

void IQVSwitchControl::setValueFromInstrument(double normalized)
{
    // The value is kept for switches without a parameter; parameter switches read the host in
    // frame().
    ownValue = normalized;
    repaint();
}

int IQVSwitchControl::frame() const
{
    // Cycle check boxes take the identifiers from kTrackCycle6 up to kTrackCycle1, and their track
    // is kTrackCycle1 minus the identifier, so kTrackCycle1 is track 0.
    if (identifier <= kTrackCycle1 && identifier >= kTrackCycle6)
        return synth.getTrackState(kTrackCycle1 - identifier).cycle ? 2 : 1;
    if (identifier == kBtnBrowser)
        return synth.getBrowser().isShown() ? 2 : 1;
    const double value = isParameter() ? parameterValue() : ownValue;
    // With 3 frames, a value of 0.5 gives 1 + lround(1.0) = frame 2.
    return 1 + static_cast<int>(std::lround(value * (states.frames - 1)));
}

void IQVSwitchControl::draw(juce::Graphics& g)
{
    states.draw(g, frame(), {});
}

void IQVSwitchControl::mouseDown(const juce::MouseEvent&)
{
    if (identifier <= kTrackCycle1 && identifier >= kTrackCycle6)
    {
        const int t = kTrackCycle1 - identifier;
        // The cycle flag is flipped with setParamValue directly, with no begin or end edit through
        // the editor.
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackCycle), synth.getTrackState(t).cycle ? 0.0 : 1.0);
    }
    else if (isParameter())
    {
        // Each click steps the value and wraps at the end. With 3 frames, steps is 2, so a value
        // of 1.0 gives (2 + 1) % 3 = 0 and is sent as 0.0. A one-frame strip still toggles between
        // 0 and 1.
        const int steps = std::max(states.frames - 1, 1);
        const int next = (static_cast<int>(std::lround(parameterValue() * steps)) + 1) % (steps + 1);
        editor.beginEdit(identifier);
        editor.editParameter(identifier, static_cast<double>(next) / steps);
        editor.endEdit(identifier);
    }
    else if (identifier == kBtnBrowser)
    {
        // Because the parameter branch comes first, the browser and configuration toggles act only
        // when their identifiers are negative.
        synth.showBrowser(!synth.getBrowser().isShown());
    }
    else if (identifier == kBtnConfig)
    {
        synth.showConfig(!synth.isConfigShown());
    }
    repaint();
}

IQVSwitchMidiLearn::IQVSwitchMidiLearn(VelmoraEditor& e, float x, float y, int id)
    : IQVControl(e, id), learnBitmap(e.bitmap("learn.png", 2)), unlearnBitmap(e.bitmap("unlearn.png", 2))
{
    place(x, y, learnBitmap.width(), learnBitmap.height());
}

void IQVSwitchMidiLearn::setValueFromInstrument(double normalized)
{
    // Stores the instrument's state; draw treats any value of 0.5 or more as on.
    value = normalized;
    repaint();
}

void IQVSwitchMidiLearn::draw(juce::Graphics& g)
{
    (learnMode ? learnBitmap : unlearnBitmap).draw(g, value < 0.5 ? 1 : 2, {});
}

void IQVSwitchMidiLearn::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown())
    {
        // A left click flips the on state and starts or stops learning, or unlearning, depending
        // on the current mode.
        value = value < 0.5 ? 1.0 : 0.0;
        if (learnMode)
            synth.doMidiLearn(value > 0.0);
        else
            synth.doMidiUnlearn(value > 0.0);
    }
    else if (e.mods.isRightButtonDown() && value < 0.5)
    {
        // A right click switches between learn and unlearn only while the switch is off.
        learnMode = !learnMode;
    }
    repaint();
}

IQVTextToggle::IQVTextToggle(VelmoraEditor& e, juce::Rectangle<float> area, int id) : IQVControl(e, id)
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

void IQVTextToggle::draw(juce::Graphics& g)
{
    // The label follows the instrument's transpose flag, and each click flips that flag.
    drawText(g, synth.isShowTranspose() ? "TRP" : "TUN", getLocalBounds().toFloat(), 24.0f, argb(192, 255, 255, 255),
             juce::Justification::centred);
}

void IQVTextToggle::mouseDown(const juce::MouseEvent&)
{
    synth.setShowTranspose(!synth.isShowTranspose());
    repaint();
}

// --- Texts and menus ---------------------------------------------------------------------------

IQVTextControl::IQVTextControl(VelmoraEditor& e, juce::Rectangle<float> area)
    : IQVControl(e, -1), colour(argb(192, 255, 255, 255))
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // The identifier -1 makes it a non-parameter control, and clicks pass through it.
    setInterceptsMouseClicks(false, false);
}

void IQVTextControl::setText(const juce::String& newText, juce::Colour newColour)
{
    text = newText;
    colour = newColour;
    repaint();
}

void IQVTextControl::draw(juce::Graphics& g)
{
    drawText(g, text, getLocalBounds().toFloat(), 28.0f, colour, juce::Justification::centred);
}

IQVDropDown::IQVDropDown(VelmoraEditor& e, juce::Rectangle<float> area, int id) : IQVControl(e, id)
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void IQVDropDown::draw(juce::Graphics& g)
{
    std::string text;
    if (identifier == kConfigTemplate)
    {
        // An index outside the template list shows an empty name.
        const int index = synth.getConfigTemplate();
        const auto& templates = synth.getConfigTemplates();
        text = index >= 0 && index < static_cast<int>(templates.size()) ? templates[static_cast<std::size_t>(index)].name
                                                                          : std::string();
    }
    else if (isParameter())
    {
        synth.GetParam(identifier)->GetDisplay(text);
    }
    // The track is computed before the range test and is only used once that test passes. Matching
    // trackParam(track, kTrackChannel) is what marks the channel field.
    const int track = (identifier - Velmora::kTrackSettings) / Velmora::kNumTrackSettings;
    if (identifier >= Velmora::kTrackSettings && identifier < Velmora::kVoiceParams
        && identifier == Velmora::trackParam(track, Velmora::kTrackChannel))
    {
        // A channel in its narrow field: "1" to "16", "A" for all, "X" off.
        const bool twoDigits = text.size() == 2 && text[0] >= '0' && text[0] <= '9';
        // A two-character display starting with a digit keeps both characters; any other display
        // keeps only its first character.
        text = text.substr(0, twoDigits ? 2 : 1);
        // The channel is drawn in red when it is off or when the control is disabled, and amber
        // otherwise.
        const bool off = synth.getTrackState(track).channel.load() == Velmora::kChannelOff || disabled;
        drawText(g, text, getLocalBounds().toFloat(), 28.0f, off ? argb(224, 255, 80, 48) : argb(192, 255, 192, 48),
                 juce::Justification::centred);
        return;
    }
    // Other fields are inset 4 units horizontally; the template name is left-aligned.
    drawText(g, text, getLocalBounds().toFloat().reduced(4.0f, 0.0f), 28.0f, argb(192, 255, 255, 255),
             identifier == kConfigTemplate ? juce::Justification::centredLeft : juce::Justification::centred);
}

void IQVDropDown::mouseDown(const juce::MouseEvent& click)
{
    auto menu = std::make_shared<IPopupMenu>();
    if (identifier == kConfigTemplate)
    {
        const auto& templates = synth.getConfigTemplates();
        const int current = synth.getConfigTemplate();
        for (int i = 0; i < static_cast<int>(templates.size()); ++i)
            menu->addItem(templates[static_cast<std::size_t>(i)].name).checked = i == current;
        showMenu(*menu, *this, click, [this, menu](const IPopupMenu*, int item) {
            synth.setConfigTemplate(item);
            editor.SetAllControlsDirty();
        });
        return;
    }
    // Apart from the template field, a dropdown without a parameter ignores clicks.
    if (!isParameter())
        return;
    const int track = (identifier - Velmora::kTrackSettings) / Velmora::kNumTrackSettings;
    if (identifier >= Velmora::kTrackSettings && identifier < Velmora::kVoiceParams
        && identifier == Velmora::trackParam(track, Velmora::kTrackChannel))
    {
        synth.createChannelMenu(*menu, track);
        showMenu(*menu, *this, click, [this, menu, track](const IPopupMenu*, int item) {
            synth.onChannelMenuSelection(track, item);
            repaint();
        });
        return;
    }
    IParam* param = synth.GetParam(identifier);
    // The parameter has GetNSteps() + 1 values, and never fewer than 2.
    const int steps = std::max(param->GetNSteps() + 1, 2);
    // Two values: a click takes the other one.
    if (steps == 2)
    {
        editor.beginEdit(identifier);
        editor.editParameter(identifier, param->GetNormalized() >= 0.5 ? 0.0 : 1.0);
        editor.endEdit(identifier);
        repaint();
        return;
    }
    // Finds the step to tick; with 5 steps, a normalized value of 0.5 gives lround(2) = step 2.
    const int current = static_cast<int>(std::lround(param->GetNormalized() * (steps - 1)));
    for (int k = 0; k < steps; ++k)
    {
        std::string text;
        // Each entry shows the display text that step k, at normalized k / (steps - 1), would
        // have.
        param->GetDisplay(param->FromNormalized(static_cast<double>(k) / (steps - 1)), text);
        menu->addItem(text).checked = k == current;
    }
    showMenu(*menu, *this, click, [this, menu, steps](const IPopupMenu*, int item) {
        editor.beginEdit(identifier);
        // Items were added in step order, so item k maps back to k / (steps - 1).
        editor.editParameter(identifier, static_cast<double>(item) / (steps - 1));
        editor.endEdit(identifier);
        repaint();
    });
}

IQVPrgControl::IQVPrgControl(VelmoraEditor& e, juce::Rectangle<float> number, juce::Rectangle<float> name,
                             int trackIndex, bool centre)
    : IQVControl(e, -1), fixedTrack(trackIndex), centred(centre)
{
    // The control's bounds cover both areas, and the areas are stored relative to that union.
    const auto all = number.getUnion(name);
    place(all.getX(), all.getY(), all.getWidth(), all.getHeight());
    numberArea = number - all.getPosition();
    nameArea = name - all.getPosition();
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

int IQVPrgControl::track() const
{
    return fixedTrack >= 0 ? fixedTrack : synth.getCurrentTrack();
}

void IQVPrgControl::draw(juce::Graphics& g)
{
    const auto justification = centred ? juce::Justification::centred : juce::Justification::centredLeft;
    const int t = track();
    char number[8];
    // Numbers below 10 get a leading zero, so 7 becomes "07".
    std::snprintf(number, sizeof number, "%02d", synth.getPrgNumber(t));
    // Orange while modified, red while a sequence plays or records it.
    const TrackState& state = synth.getTrackState(t);
    const bool modified = synth.isPrgModified(t);
    // Orange for a modified program takes precedence over red for a playing sequence or armed
    // recording.
    const juce::Colour colour = modified ? argb(192, 255, 160, 48)
                              : state.seqActive || state.recArmed ? argb(192, 255, 64, 64)
                                                                  : argb(192, 255, 255, 255);
    // The tooltip is refreshed on every draw, so it clears once the program is saved or replaced.
    setTooltip(modified ? "Program is modified!" : "");
    drawText(g, number, numberArea, 28.0f, colour, justification);
    drawText(g, synth.getPrgName(t), nameArea.reduced(4.0f, 0.0f), 28.0f, colour, justification);
}

void IQVPrgControl::mouseDown(const juce::MouseEvent& e)
{
    // The current track's name can be typed over.
    if (fixedTrack < 0 && nameArea.contains(e.position))
    {
        const int t = track();
        editor.openTextEntry(nameArea + getPosition().toFloat(), synth.getPrgName(t),
                             [this, t](const juce::String& text) {
                                 synth.setPrgName(t, text.toStdString());
                                 editor.SetAllControlsDirty();
                             });
        return;
    }
    // A configuration row's field selects its track; a further click lists.
    if (fixedTrack >= 0 && !isSecondary(e) && synth.getCurrentTrack() != fixedTrack)
    {
        synth.setTrack(fixedTrack);
        synth.showPrgParams(fixedTrack);
        editor.SetAllControlsDirty();
        return;
    }
    auto menu = std::make_shared<IPopupMenu>();
    synth.createPrgMenu(*menu, track(), "Select Program");
    showMenu(*menu, *this, e, [this, menu](const IPopupMenu* in, int item) {
        // Passes fixedTrack, which is -1 for the control that follows the current track.
        synth.onPrgControlSelection(fixedTrack, *menu, item, in);
        editor.SetAllControlsDirty();
    });
}

IQVPresetMenu::IQVPresetMenu(VelmoraEditor& e, juce::Rectangle<float> number, juce::Rectangle<float> name)
    : IQVControl(e, -1)
{
    const auto all = number.getUnion(name);
    place(all.getX(), all.getY(), all.getWidth(), all.getHeight());
    numberArea = number - all.getPosition();
    nameArea = name - all.getPosition();
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void IQVPresetMenu::draw(juce::Graphics& g)
{
    char number[8];
    // The current preset index is padded to two digits.
    std::snprintf(number, sizeof number, "%02d", synth.GetCurrentPresetIdx());
    const juce::Colour colour = argb(220, 255, 255, 255);
    drawText(g, number, numberArea, 28.0f, colour, juce::Justification::centred);
    drawText(g, synth.GetPresetName(synth.GetCurrentPresetIdx()), nameArea.reduced(8.0f, 0.0f), 28.0f, colour,
             juce::Justification::centredLeft);
}

void IQVPresetMenu::mouseDown(const juce::MouseEvent& e)
{
    // The name can be typed over; a preset name keeps 27 characters.
    constexpr int kMaxPresetNameCharacters = 27;
    if (nameArea.contains(e.position))
    {
        editor.openTextEntry(nameArea + getPosition().toFloat(), synth.GetPresetName(synth.GetCurrentPresetIdx()),
                             [this](const juce::String& text) {
                                 // The typed name is cut to 27 characters before it is passed to
                                 // the instrument as UTF-8.
                                 synth.ModifyCurrentPreset(text.substring(0, kMaxPresetNameCharacters).toRawUTF8());
                                 editor.SetAllControlsDirty();
                             });
        return;
    }
    auto menu = std::make_shared<IPopupMenu>();
    synth.createPresetMenu(*menu);
    showMenu(*menu, *this, e, [this, menu](const IPopupMenu* in, int item) {
        synth.onPresetMenuSelection(*menu, item, in);
        editor.SetAllControlsDirty();
    });
}

IQVOptionMenu::IQVOptionMenu(VelmoraEditor& e, juce::Rectangle<float> area) : IQVControl(e, kOptionMenu)
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void IQVOptionMenu::draw(juce::Graphics& g)
{
    // The background shows the key; the pointer over it lights it.
    if (!hovered)
        return;
    g.setColour(argb(64, 255, 255, 64));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 8.0f);
}

void IQVOptionMenu::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void IQVOptionMenu::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void IQVOptionMenu::mouseDown(const juce::MouseEvent& click)
{
    auto menu = std::make_shared<IPopupMenu>();
    synth.createOptionsMenu(*menu);
    showMenu(*menu, *this, click, [this, menu](const IPopupMenu* in, int item) {
        synth.onOptionsMenuSelection(*menu, item, in);
        editor.SetAllControlsDirty();
    });
}

IQVSizeContextControl::IQVSizeContextControl(VelmoraEditor& e) : IQVControl(e, kSizeMenu)
{
    // Covers the whole canvas so that clicks no other control takes can reach it.
    place(0.0f, 0.0f, VelmoraEditor::kCanvasWidth, VelmoraEditor::kCanvasHeight);
}

void IQVSizeContextControl::mouseDown(const juce::MouseEvent& e)
{
    // Only a right click acts here; left clicks on the background are ignored.
    if (!e.mods.isRightButtonDown())
        return;
    auto menu = std::make_shared<IPopupMenu>();
    synth.createSizeMenu(*menu);
    showMenu(*menu, *this, e, [this, menu](const IPopupMenu*, int item) { synth.onSizeMenuSelection(item); });
}
// --- The browser's controls ---------------------------------------------------------------

IQVFileControl::IQVFileControl(VelmoraEditor& e, juce::Rectangle<float> area) : IQVControl(e, -1)
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void IQVFileControl::draw(juce::Graphics& g)
{
    // A disabled field draws no name, though paint still shades it.
    if (disabled)
        return;
    const std::string& path = synth.getBrowser().getPath();
    // Shows the text after the last '/' or '\\' in the path, or the whole path when it has neither
    // separator.
    const auto separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    drawText(g, name, getLocalBounds().toFloat(), 28.0f, argb(255, 220, 220, 220), juce::Justification::centred);
}

void IQVFileControl::mouseDown(const juce::MouseEvent&)
{
    if (disabled)
        return;
    synth.getBrowser().chooseFile();
    repaint();
}

IQVScrollItemControl::IQVScrollItemControl(VelmoraEditor& e, float x, float y, int i, bool programs)
    : IQVControl(e, -1), index(i), programList(programs)
{
    // Program cells are 396 units wide and preset rows 452; both are 32 units high.
    place(x, y, programs ? 396.0f : 452.0f, 32.0f);
}

void IQVScrollItemControl::draw(juce::Graphics& g)
{
    const Browser& browser = synth.getBrowser();
    const Browser::Label& label = programList ? browser.getCell(index) : browser.getRow(index);
    const juce::Rectangle<float> row = getLocalBounds().toFloat();
    const juce::Rectangle<float> number(0.0f, 0.0f, 40.0f, row.getHeight());
    const juce::Rectangle<float> name(44.0f, 0.0f, row.getWidth() - 46.0f, row.getHeight());
    juce::String text;
    // Negative numbers leave the number cell blank, and track programs get a "T" prefix. Only the
    // first 3 characters are drawn.
    if (label.number >= 0)
        text = label.trackProgram ? "T" + juce::String(label.number) : juce::String(label.number);
    if (text.isNotEmpty())
    {
        g.setColour(argb(16, 255, 255, 255));
        g.fillRect(number);
    }
    const bool selected = browser.getSelectedItem(programList) == index;
    // The selection highlight takes precedence over the blue tint for track programs.
    if (selected)
    {
        g.setColour(argb(32, 255, 255, 255));
        g.fillRect(row);
    }
    else if (label.trackProgram)
    {
        g.setColour(argb(32, 0, 0, 128));
        g.fillRect(row);
    }
    const juce::Colour colour = selected ? argb(192, 255, 255, 255) : argb(128, 255, 255, 255);
    drawText(g, text.substring(0, 3), number, 28.0f, colour, juce::Justification::centred);
    drawText(g, label.name, name, 28.0f, colour, juce::Justification::centredLeft);
}

void IQVScrollItemControl::mouseDown(const juce::MouseEvent&)
{
    if (programList)
        synth.getBrowser().selectProgramItem(index);
    else
        synth.getBrowser().selectPresetItem(index);
    // Repaints the parent so that the row losing the selection is redrawn as well.
    getParentComponent()->repaint();
}

void IQVScrollItemControl::mouseDoubleClick(const juce::MouseEvent&)
{
    Browser& browser = synth.getBrowser();
    // Loads a preset only from the preset list, outside file mode, and only for the row that is
    // already selected.
    if (programList || browser.isFileMode() || browser.getSelectedItem(false) != index)
        return;
    synth.changePreset(browser.getSelectedPreset());
    editor.SetAllControlsDirty();
}

IQVScrollControl::IQVScrollControl(VelmoraEditor& e, juce::Rectangle<float> area, int visible, bool programs)
    : IQVControl(e, -1), visibleRows(visible), programList(programs)
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

juce::Rectangle<float> IQVScrollControl::thumb() const
{
    // 28 units at each end are kept for the arrows, and the thumb moves in the space between them.
    constexpr float kArrowArea = 28.0f;
    const Browser& browser = synth.getBrowser();
    const int length = programList ? browser.getNPrograms() : static_cast<int>(browser.getItems().size());
    // An empty or short list fills the whole track.
    const float total = static_cast<float>(std::max(length, visibleRows));
    const float track = static_cast<float>(getHeight()) - 2.0f * kArrowArea;
    const float top = kArrowArea + static_cast<float>(browser.getStartItem(programList)) / total * track;
    // The bottom is clamped to the end of the track.
    const float bottom = std::min(top + static_cast<float>(visibleRows) / total * track,
                                  static_cast<float>(getHeight()) - kArrowArea);
    return { 0.0f, top, static_cast<float>(getWidth()), bottom - top };
}

void IQVScrollControl::draw(juce::Graphics& g)
{
    g.setColour(argb(32, 255, 255, 255));
    g.fillRect(thumb());
}

void IQVScrollControl::mouseDown(const juce::MouseEvent& e)
{
    const juce::Rectangle<float> bar = thumb();
    const float y = static_cast<float>(e.y);
    // A click above the thumb scrolls with `true` and a click below it with `false`; a click on
    // the thumb does nothing.
    if (y < bar.getY())
        synth.getBrowser().scrollItems(programList, true);
    else if (y > bar.getBottom())
        synth.getBrowser().scrollItems(programList, false);
    getParentComponent()->repaint();
}
} // namespace velmora_editor
