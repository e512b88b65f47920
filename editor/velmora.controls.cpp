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
constexpr int kKnobFrames = 65;
constexpr float kReadoutCorner = 16.0f;
constexpr float kReadoutTextSize = 28.0f;
constexpr float kHighlightCorner = 4.0f;
constexpr float kButtonOffset = 2.0f; // a button's bounds reach 2 units left and up

juce::Colour argb(int a, int r, int g, int b)
{
    return juce::Colour(static_cast<juce::uint8>(r), static_cast<juce::uint8>(g), static_cast<juce::uint8>(b),
                        static_cast<juce::uint8>(a));
}

bool isLatching(int id)
{
    return id == kBtnStore || id == kBtnClick || id == kBtnRecord || (id >= kBtnTrack6 && id <= kBtnTrack1);
}
} // namespace

void Bitmap::draw(juce::Graphics& g, int frame, juce::Point<float> at) const
{
    if (!image.isValid())
        return;
    const int frameHeight = image.getHeight() / frames;
    const int index = std::clamp(frame, 1, frames) - 1;
    const juce::Image strip = image.getClippedImage({ 0, index * frameHeight, image.getWidth(), frameHeight });
    g.drawImage(strip, { at.x, at.y, width(), height() }, juce::RectanglePlacement::stretchToFit);
}

void showMenu(const IPopupMenu& menu, juce::Component& target,
              std::function<void(const IPopupMenu* in, int item)> chosen)
{
    struct Entry
    {
        const IPopupMenu* menu;
        int item;
    };
    auto entries = std::make_shared<std::vector<Entry>>();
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
                out.addItem(static_cast<int>(entries->size()), item.text, item.enabled, item.checked);
            }
        }
        return out;
    };
    juce::PopupMenu shown = convert(menu);
    shown.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target),
                        [entries, chosen = std::move(chosen)](int result) {
                            if (result > 0 && result <= static_cast<int>(entries->size()))
                                chosen((*entries)[static_cast<std::size_t>(result - 1)].menu,
                                       (*entries)[static_cast<std::size_t>(result - 1)].item);
                        });
}

// --- IQVControl ----------------------------------------------------------------------------

IQVControl::IQVControl(VelmoraEditor& e, int id) : editor(e), synth(e.instrument()), identifier(id)
{
}

void IQVControl::setValueFromInstrument(double)
{
    repaint();
}

void IQVControl::setDisabled(bool on)
{
    disabled = on;
    setInterceptsMouseClicks(!on, !on);
    repaint();
}

void IQVControl::paint(juce::Graphics& g)
{
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    draw(g);
    if (disabled)
        g.fillAll(juce::Colours::black.withAlpha(0.45f));
}

void IQVControl::place(float x, float y, float w, float h)
{
    setBounds(juce::Rectangle<float>(x, y, w, h).getSmallestIntegerContainer());
}

double IQVControl::parameterValue() const
{
    const IParam* param = synth.GetParam(identifier);
    return param != nullptr ? std::clamp(param->GetNormalized(), 0.0, 1.0) : 0.0;
}

bool IQVControl::isSecondary(const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown() || e.mods.isShiftDown();
}

void IQVControl::drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float size,
                          juce::Colour colour, juce::Justification justification) const
{
    g.setColour(colour);
    g.setFont(editor.font(size));
    g.drawFittedText(text, area.toNearestInt(), justification, 1, 0.8f);
}

// --- Pictures and LEDs -----------------------------------------------------------------------

IQVBitmapControl::IQVBitmapControl(VelmoraEditor& e, float x, float y, const char* bitmap, int id)
    : IQVControl(e, id), picture(e.bitmap(bitmap))
{
    place(x, y, picture.width(), picture.height());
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
    led.draw(g, synth.getLED(identifier) ? 2 : 1, {});
}

// --- IQVUtilityKick ----------------------------------------------------------------------------

IQVUtilityKick::IQVUtilityKick(VelmoraEditor& e, float x, float y, int id, const char* bitmap)
    : IQVControl(e, id), button(e.bitmap(bitmap, 2))
{
    place(x - kButtonOffset, y - kButtonOffset, button.width() + kButtonOffset, button.height() + kButtonOffset);
    if (id == kBtnDisplayPrg || id == kBtnSeqA || id == kBtnSeqB)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void IQVUtilityKick::setValueFromInstrument(double normalized)
{
    if (normalized == 0.0)
        reset();
}

void IQVUtilityKick::reset()
{
    latched = false;
    pressed = false;
    repaint();
}

void IQVUtilityKick::draw(juce::Graphics& g)
{
    const juce::Rectangle<float> highlight(0.0f, 0.0f, button.width() + kButtonOffset, button.height());
    const bool menuButton = identifier == kBtnDisplayPrg || identifier == kBtnSeqA || identifier == kBtnSeqB;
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
        latched = latched ? false : e.mods.isRightButtonDown();
        drawnPressed = synth.buttonDown(identifier, secondary);
        called = true;
    }
    else if ((identifier == kBtnDisplayPrg || identifier == kBtnSeqA || identifier == kBtnSeqB) && secondary)
    {
        const int mode = synth.getVelmoraMode();
        // A playing or recording sequence keeps its menu shut.
        if (identifier == kBtnDisplayPrg || (mode != Velmora::kModeSequenceA && mode != Velmora::kModeSequenceB))
            openMenu();
    }
    else
    {
        latched = false;
        drawnPressed = synth.buttonDown(identifier, secondary && identifier != kBtnDisplayPrg
                                                        && identifier != kBtnSeqA && identifier != kBtnSeqB);
        called = true;
    }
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

void IQVUtilityKick::openMenu()
{
    auto menu = std::make_shared<IPopupMenu>();
    if (identifier == kBtnDisplayPrg)
    {
        synth.createPrgMenu(menu->addSubmenu("Record/Store Program..."), -1, "Store Program to...");
        menu->addItem("Init Program", Prg::kInitPrg);
        menu->addSeparator();
        menu->addItem("Load Program SysEx File", Prg::kLoadPrg);
        menu->addItem("Save Program SysEx File", Prg::kSavePrg);
        menu->addItem("Load Program Bank SysEx File", Prg::kLoadPrgBank);
        menu->addItem("Save Program Bank SysEx File", Prg::kSavePrgBank);
        menu->addItem("Additionally Save Enhanced Program Data", Prg::kSaveEnhancedPrgData).checked =
            synth.isSaveEnhancedPrgs();
        menu->addSeparator();
        menu->addItem("Restore Factory Program", Prg::kRestoreFactoryPrg);
        menu->addItem("Restore All Factory Programs", Prg::kRestoreAllFactoryPrgs);
        menu->addSeparator();
        menu->addItem("Default Path For Program Files...", Prg::kDefaultPrgPath);
        const IPopupMenu* store = menu->item(0).submenu.get();
        showMenu(*menu, *this, [this, menu, store](const IPopupMenu* in, int item) {
            if (in == menu.get())
            {
                synth.runCommand(static_cast<Prg::PrgCommand>(in->item(item).tag));
                return;
            }
            // A program of one of the store submenu's quarters.
            const int n = Velmora::onPrgMenuSelection(store, item, in);
            if (n >= 0)
                synth.storeProgram(n);
        });
        return;
    }
    const bool b = identifier == kBtnSeqB;
    const std::string name = b ? "B" : "A";
    const int base = b ? Seq::kLoadSeqB : Seq::kLoadSeqA;
    menu->addItem("Load Sequence " + name + " From MIDI File", base);
    menu->addItem("Save Sequence " + name + " To MIDI Type 0 File", base + 1);
    menu->addItem("Save Sequence " + name + " To MIDI Type 1 File", base + 2);
    menu->addItem("Clear Sequence " + name, base + 3);
    menu->addSeparator();
    menu->addItem("Default Path For Sequence Files...", Seq::kDefaultSeqPath);
    showMenu(*menu, *this, [this, menu](const IPopupMenu* in, int item) {
        synth.runCommand(static_cast<Seq::SeqCommand>(in->item(item).tag));
    });
}

// --- IQVKnobControl -------------------------------------------------------------------------------

IQVKnobControl::IQVKnobControl(VelmoraEditor& e, float x, float y, const char* bitmap, int id, bool value)
    : IQVControl(e, id), knob(e.bitmap(bitmap, kKnobFrames)), showValue(value && id >= 0)
{
    place(x, y, knob.width(), knob.height());
}

double IQVKnobControl::getValue() const
{
    return isParameter() ? parameterValue() : ownValue;
}

void IQVKnobControl::draw(juce::Graphics& g)
{
    if (identifier == kKnobValue || identifier == kKnobVolume)
    {
        const double position = synth.getKnob(identifier);
        if (position >= 0.0)
            ownValue = position;
    }
    const double value = getValue();
    knob.draw(g, 1 + static_cast<int>(std::lround(value * (kKnobFrames - 1))), {});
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
    dragStart = getValue();
    if (isParameter())
        editor.beginEdit(identifier);
}

void IQVKnobControl::mouseDrag(const juce::MouseEvent& e)
{
    const double value =
        std::clamp(dragStart - e.getDistanceFromDragStartY() / (knob.height() * kKnobGearing), 0.0, 1.0);
    if (isParameter())
    {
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
    if (identifier == Velmora::kMasterTune)
        setHelpText(synth.getTuningName());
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
    if (id == kDisplayTrack)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    else
        setInterceptsMouseClicks(false, false);
}

void IQVNumberDisplay::draw(juce::Graphics& g)
{
    const float right = static_cast<float>(getWidth()) - digits.width();
    if (identifier == kDisplayLED)
    {
        const int code = synth.getLEDDisplay();
        digits.draw(g, (code / 16) % 16 + 1, {});
        if (code < 256)
            digits.draw(g, code % 16 + 1, { right, 0.0f });
        return;
    }
    if (identifier == kDisplayTrack)
    {
        digits.draw(g, synth.getCurrentTrack() + 2, {});
        return;
    }
    digits.draw(g, 1, {});
    digits.draw(g, 1, { right, 0.0f });
}

void IQVNumberDisplay::mouseDown(const juce::MouseEvent&)
{
    if (identifier != kDisplayTrack)
        return;
    juce::PopupMenu menu;
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        menu.addItem(t + 1, juce::String(t + 1), true, t == synth.getCurrentTrack());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [this](int result) {
        if (result <= 0)
            return;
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
    ownValue = normalized;
    repaint();
}

int IQVSwitchControl::frame() const
{
    if (identifier <= kTrackCycle1 && identifier >= kTrackCycle6)
        return synth.getTrackState(kTrackCycle1 - identifier).cycle ? 2 : 1;
    if (identifier == kBtnBrowser)
        return synth.getBrowser().isShown() ? 2 : 1;
    const double value = isParameter() ? parameterValue() : ownValue;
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
        synth.setParamValue(Velmora::trackParam(t, Velmora::kTrackCycle), synth.getTrackState(t).cycle ? 0.0 : 1.0);
    }
    else if (isParameter())
    {
        const int steps = std::max(states.frames - 1, 1);
        const int next = (static_cast<int>(std::lround(parameterValue() * steps)) + 1) % (steps + 1);
        editor.beginEdit(identifier);
        editor.editParameter(identifier, static_cast<double>(next) / steps);
        editor.endEdit(identifier);
    }
    else if (identifier == kBtnBrowser)
    {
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
        value = value < 0.5 ? 1.0 : 0.0;
        if (learnMode)
            synth.doMidiLearn(value > 0.0);
        else
            synth.doMidiUnlearn(value > 0.0);
    }
    else if (e.mods.isRightButtonDown() && value < 0.5)
    {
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
        const int index = synth.getConfigTemplate();
        const auto& templates = synth.getConfigTemplates();
        text = index >= 0 && index < static_cast<int>(templates.size()) ? templates[static_cast<std::size_t>(index)].name
                                                                          : std::string();
    }
    else if (isParameter())
    {
        synth.GetParam(identifier)->GetDisplay(text);
    }
    drawText(g, text, getLocalBounds().toFloat().reduced(4.0f, 0.0f), 28.0f, argb(220, 255, 255, 255),
             identifier == kConfigTemplate ? juce::Justification::centredLeft : juce::Justification::centred);
}

void IQVDropDown::mouseDown(const juce::MouseEvent&)
{
    juce::PopupMenu menu;
    if (identifier == kConfigTemplate)
    {
        const auto& templates = synth.getConfigTemplates();
        const int current = synth.getConfigTemplate();
        for (int i = 0; i < static_cast<int>(templates.size()); ++i)
            menu.addItem(i + 1, templates[static_cast<std::size_t>(i)].name, true, i == current);
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [this](int result) {
            if (result > 0)
                synth.setConfigTemplate(result - 1);
            repaint();
        });
        return;
    }
    if (!isParameter())
        return;
    IParam* param = synth.GetParam(identifier);
    const int steps = std::max(param->GetNSteps(), 2);
    const int current = static_cast<int>(std::lround(param->GetNormalized() * (steps - 1)));
    for (int k = 0; k < steps; ++k)
    {
        std::string text;
        param->GetDisplay(param->FromNormalized(static_cast<double>(k) / (steps - 1)), text);
        menu.addItem(k + 1, text, true, k == current);
    }
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [this, steps](int result) {
        if (result <= 0)
            return;
        editor.beginEdit(identifier);
        editor.editParameter(identifier, static_cast<double>(result - 1) / (steps - 1));
        editor.endEdit(identifier);
        repaint();
    });
}

IQVPrgControl::IQVPrgControl(VelmoraEditor& e, juce::Rectangle<float> number, juce::Rectangle<float> name,
                             int trackIndex, bool centre)
    : IQVControl(e, -1), fixedTrack(trackIndex), centred(centre)
{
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
    char number[8];
    std::snprintf(number, sizeof number, "%02d", synth.getPrgNumber(track()));
    const juce::Colour colour = argb(220, 255, 255, 255);
    drawText(g, number, numberArea, 28.0f, colour, justification);
    drawText(g, synth.getPrgName(track()), nameArea.reduced(4.0f, 0.0f), 28.0f, colour, justification);
}

void IQVPrgControl::mouseDown(const juce::MouseEvent&)
{
    auto menu = std::make_shared<IPopupMenu>();
    synth.createPrgMenu(*menu, track(), "Select Program");
    showMenu(*menu, *this, [this, menu](const IPopupMenu* in, int item) {
        const int n = Velmora::onPrgMenuSelection(menu.get(), item, in);
        if (n < 0)
            return;
        const int t = track();
        if (synth.proceedOnModifiedProgram(t) != 1)
            synth.setPrgLinked(t, n);
        repaint();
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
    std::snprintf(number, sizeof number, "%02d", synth.GetCurrentPresetIdx());
    const juce::Colour colour = argb(220, 255, 255, 255);
    drawText(g, number, numberArea, 28.0f, colour, juce::Justification::centred);
    drawText(g, synth.GetPresetName(synth.GetCurrentPresetIdx()), nameArea.reduced(8.0f, 0.0f), 28.0f, colour,
             juce::Justification::centredLeft);
}

void IQVPresetMenu::mouseDown(const juce::MouseEvent&)
{
    juce::PopupMenu menu;
    char text[96];
    for (int i = 0; i < synth.NPresets(); ++i)
    {
        std::snprintf(text, sizeof text, "%02d: %s", i, synth.GetPresetName(i).c_str());
        menu.addItem(i + 1, text, true, i == synth.GetCurrentPresetIdx());
    }
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), [this](int result) {
        if (result > 0)
            synth.changePreset(result - 1);
        repaint();
    });
}

IQVOptionMenu::IQVOptionMenu(VelmoraEditor& e, juce::Rectangle<float> area) : IQVControl(e, kOptionMenu)
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void IQVOptionMenu::draw(juce::Graphics&)
{
}

void IQVOptionMenu::mouseDown(const juce::MouseEvent&)
{
    auto menu = std::make_shared<IPopupMenu>();
    menu->addItem("Copy Preset", File::kCopyPreset);
    menu->addItem("Paste Preset", File::kPastePreset);
    menu->addItem("Init Preset", File::kInitPreset);
    menu->addSeparator();
    menu->addItem("Load Preset", File::kLoadPreset);
    menu->addItem("Save Preset", File::kSavePreset);
    menu->addItem("Load Bank", File::kLoadBank);
    menu->addItem("Save Bank", File::kSaveBank);
    menu->addSeparator();
    menu->addItem("Select Startup Bank", File::kSelectStartupBank);
    menu->addItem("Load Startup Bank", File::kLoadStartupBank).enabled = !synth.getStartupBank().empty();
    menu->addItem("Unselect Startup Bank", File::kUnselectStartupBank).enabled = !synth.getStartupBank().empty();
    menu->addSeparator();
    menu->addItem("Default Path for Preset Files...", File::kDefaultPresetPath);
    menu->addItem("Show Configuration At Startup", File::kShowConfigAtStartup).checked = synth.isShowConfigAtStartup();
    menu->addItem("Receive Parameter CCs", File::kReceiveParameterCCs).checked = synth.isReceiveParameterCCs();
    menu->addItem("Don't Ask To Commit", File::kDontAskToCommit).checked = synth.isDontAskToCommit();
    menu->addSeparator();
    menu->addItem("Reload Configuration", File::kReloadConfig);
    menu->addItem("Save Configuration", File::kSaveConfig);
    menu->addItem("Save Window Size", File::kSaveWindowSize);
    IPopupMenu& midi = menu->addSubmenu("Global MIDI Settings...");
    midi.addItem("MIDI Thru", File::kMidiThru).checked = synth.isMidiThru();
    midi.addItem("Ignore Program Change", File::kIgnoreProgramChange).checked = synth.isIgnoreProgramChange();
    IPopupMenu& online = menu->addSubmenu("Go Online...");
    online.addItem("Check Online for Update", File::kCheckForUpdate);
    showMenu(*menu, *this, [this, menu](const IPopupMenu* in, int item) {
        synth.runCommand(static_cast<File::Command>(in->item(item).tag));
    });
}

IQVSizeContextControl::IQVSizeContextControl(VelmoraEditor& e) : IQVControl(e, kSizeMenu)
{
    place(0.0f, 0.0f, VelmoraEditor::kCanvasWidth, VelmoraEditor::kCanvasHeight);
}

void IQVSizeContextControl::mouseDown(const juce::MouseEvent& e)
{
    if (isSecondary(e))
        editor.showWindowSizeMenu();
}
// --- The browser's controls ---------------------------------------------------------------

IQVFileControl::IQVFileControl(VelmoraEditor& e, juce::Rectangle<float> area) : IQVControl(e, -1)
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void IQVFileControl::draw(juce::Graphics& g)
{
    if (disabled)
        return;
    const std::string& path = synth.getBrowser().getPath();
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
    if (label.number >= 0)
        text = label.trackProgram ? "T" + juce::String(label.number) : juce::String(label.number);
    if (text.isNotEmpty())
    {
        g.setColour(argb(16, 255, 255, 255));
        g.fillRect(number);
    }
    const bool selected = browser.getSelectedItem(programList) == index;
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
    getParentComponent()->repaint();
}

IQVScrollControl::IQVScrollControl(VelmoraEditor& e, juce::Rectangle<float> area, int visible, bool programs)
    : IQVControl(e, -1), visibleRows(visible), programList(programs)
{
    place(area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

juce::Rectangle<float> IQVScrollControl::thumb() const
{
    constexpr float kArrowArea = 28.0f;
    const Browser& browser = synth.getBrowser();
    const int length = programList ? browser.getNPrograms() : static_cast<int>(browser.getItems().size());
    // An empty or short list fills the whole track.
    const float total = static_cast<float>(std::max(length, visibleRows));
    const float track = static_cast<float>(getHeight()) - 2.0f * kArrowArea;
    const float top = kArrowArea + static_cast<float>(browser.getStartItem(programList)) / total * track;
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
    if (y < bar.getY())
        synth.getBrowser().scrollItems(programList, true);
    else if (y > bar.getBottom())
        synth.getBrowser().scrollItems(programList, false);
    getParentComponent()->repaint();
}
} // namespace velmora_editor
