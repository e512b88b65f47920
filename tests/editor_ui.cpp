// The editor as a musician uses it, in-process with the adapter, under a
// display (Xvfb in CI): what it shows at two sizes against reviewed images,
// clicks on the front panel, the configuration toggle, a parameter knob
// turned with the mouse, and values changed elsewhere showing on their
// controls.

#include "editor/velmora.controls.h"
#include "editor/velmora_editor.h"
#include "plugin/velmora_processor.h"
#include "tests/x11_atoms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Each test gets a fresh processor, prepared at 48 kHz with 512-sample blocks, and its editor,
// shown and given two idle calls. The static GUI initialiser is shared by the whole suite and
// outlives every test's editor.
class EditorUi : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        internWindowManagerAtoms(); // menus open windows of their own
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    static void TearDownTestSuite() { juceInit.reset(); }

    void SetUp() override
    {
        processor = std::make_unique<VelmoraProcessor>();
        processor->prepareToPlay(48000.0, 512);
        // createEditor hands back a base-class pointer; a null after the cast means a different
        // editor type and stops the test before any use.
        editor.reset(dynamic_cast<VelmoraEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
        // Two idle calls let the controls take their first values before a test begins.
        idle(2);
    }
    void TearDown() override
    {
        // The editor is destroyed first, because a JUCE editor refers to its processor, which must
        // outlive it.
        editor.reset();
        processor.reset();
    }

    Velmora& synth() { return processor->instrument(); }

    // The editor's idle calls, as its timer makes them.
    void idle(int calls)
    {
        // Calls OnIdle directly, so each test decides when the controls refresh instead of waiting
        // on a timer.
        for (int i = 0; i < calls; ++i)
            synth().OnIdle();
    }

    // A click at a point of the design canvas.
    void click(float x, float y, bool right = false)
    {
        juce::Component& canvas = editor->getCanvas();
        // Hit-testing uses canvas coordinates truncated to whole pixels. The press and release go
        // straight to the component found, with no window or real pointer involved, and the
        // release carries no buttons, as after a real click.
        juce::Component* target = canvas.getComponentAt(juce::Point<int>(static_cast<int>(x), static_cast<int>(y)));
        ASSERT_NE(target, nullptr);
        const auto local = target->getLocalPoint(&canvas, juce::Point<float>(x, y));
        const auto mods = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent down(source, local, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, target, target,
                                    juce::Time::getCurrentTime(), local, juce::Time::getCurrentTime(), 1, false);
        target->mouseDown(down);
        const juce::MouseEvent up(source, local, juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, target, target,
                                  juce::Time::getCurrentTime(), local, juce::Time::getCurrentTime(), 1, false);
        target->mouseUp(up);
    }

    // The item of an open popup menu with that text, as a screen reader finds
    // it, or none once the wait is over.
    static juce::AccessibilityHandler* menuItem(const juce::String& text)
    {
        // Polls up to 50 times, running the message loop for 20 ms between looks, so a missing
        // item costs about a second. Only the direct children of each desktop window are searched.
        for (int wait = 0; wait < 50; ++wait)
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                for (auto* item : desktop.getComponent(i)->getChildren())
                    if (auto* handler = item->getAccessibilityHandler();
                        handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem
                        && handler->getTitle() == text)
                        return handler;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
        return nullptr;
    }

    // Chooses an item of the open menu, as a click on it does.
    static void choose(const juce::String& text)
    {
        auto* item = menuItem(text);
        ASSERT_NE(item, nullptr) << text << " is not in an open menu";
        // The press action chooses the item without a pointer, so the item's position does not
        // matter.
        ASSERT_TRUE(item->getActions().invoke(juce::AccessibilityActionType::press)) << text;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100); // the menu answers by message
    }

    // With scale 1 and children included, the image has the editor's own pixel size.
    juce::Image snapshot() { return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f); }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<VelmoraProcessor> processor;
    std::unique_ptr<VelmoraEditor> editor;
};

// The suite's shared initialiser, set in SetUpTestSuite and cleared in TearDownTestSuite.
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> EditorUi::juceInit;
} // namespace

TEST_F(EditorUi, KeypadFourThenTwoSelectsProgram42AndTheDisplayShowsIt)
{
    // Keys 4 and 2 of the keypad: rows of three from (1584, 234), 88 apart.
    click(1584 + 20, 234 + 88 + 20);
    click(1584 + 88 + 20, 234 + 20);
    // Key 4 then key 2 enter the two digits of program 42 on track 0; the display value carries
    // the same two digits, as 0x42.
    EXPECT_EQ(synth().getPrgNumber(0), 42);
    EXPECT_EQ(synth().getLEDDisplay(), 0x42);
}

TEST_F(EditorUi, ARightClickLatchesATrackButton)
{
    // A right click on the second key of the row at y 234, starting from x 112, latches that key.
    click(112 + 88 + 20, 234 + 20, true);
    auto* button = dynamic_cast<velmora_editor::IQVUtilityKick*>(editor->findControl(368));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isLatched());
    // With the key latched, the volume knob sets track 1's volume, the second track when counting
    // from 0.
    synth().setKnob(kKnobVolume, 0.25);
    EXPECT_NEAR(synth().GetParam(Velmora::trackParam(1, Velmora::kTrackVolume))->GetNormalized(), 0.25, 1e-6)
        << "the latched track stays held for the volume knob";
    // A left click on the same key releases the latch.
    click(112 + 88 + 20, 234 + 20);
    EXPECT_FALSE(button->isLatched());
}

TEST_F(EditorUi, TheConfigurationToggleShowsTheConfigurationPanel)
{
    ASSERT_FALSE(synth().isConfigShown());
    // Clicking 20 px inside the toggle at (1090, 46) on the design canvas opens the configuration
    // panel, including the track volume controls.
    click(1090 + 20, 46 + 20);
    EXPECT_TRUE(synth().isConfigShown());
    EXPECT_TRUE(editor->findControl(338)->isVisible());
    EXPECT_FALSE(editor->findControl(339)->isVisible());
    EXPECT_TRUE(editor->findControl(Velmora::trackParam(2, Velmora::kTrackVolume))->isVisible());
}

TEST_F(EditorUi, TheBrowserToggleShowsTheBrowserWithThePresets)
{
    EXPECT_FALSE(editor->findControl(395)->isVisible());
    click(1194 + 20, 46 + 20);
    EXPECT_TRUE(synth().getBrowser().isShown());
    EXPECT_TRUE(editor->findControl(395)->isVisible());
    // The browser lists 64 presets, with row 3 holding preset number 3.
    EXPECT_EQ(synth().getBrowser().getItems().size(), 64u);
    EXPECT_EQ(synth().getBrowser().getRow(3).number, 3);
    // A preset row selects it, and its programs fill the cells.
    click(116 + 100, 296 + 34 * 3 + 10);
    // Rows are 34 px apart starting at y 296, so the click at y 408 falls in row 3.
    EXPECT_EQ(synth().getBrowser().getSelectedPreset(), 3);
    EXPECT_TRUE(synth().getBrowser().getCell(0).trackProgram);
    // A double click loads that preset, and the host hears its values.
    auto* row = editor->findControl(415 + 3);
    ASSERT_NE(row, nullptr);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A click count of 2 marks this event as a double click.
    const juce::MouseEvent twice(source, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, row, row, juce::Time::getCurrentTime(), { 10.0f, 10.0f },
                                 juce::Time::getCurrentTime(), 2, false);
    row->mouseDoubleClick(twice);
    EXPECT_EQ(synth().GetCurrentPresetIdx(), 3);
    const int cutoff = Velmora::voiceParam(0, Voice::kCutoff);
    // After the load, the host's float parameter must match the instrument's normalized cutoff.
    EXPECT_FLOAT_EQ(processor->getParameters()[cutoff]->getValue(),
                    static_cast<float>(synth().GetParam(cutoff)->GetNormalized()));
    // A second click on the same toggle hides the browser again.
    click(1194 + 20, 46 + 20);
    EXPECT_FALSE(editor->findControl(395)->isVisible());
}

TEST_F(EditorUi, ARightClickOnTheBackgroundListsTheSizesAndChoosing200PercentDoublesTheArea)
{
    const juce::Point<float> empty(30.0f, 1000.0f);
    // (30, 1000) lies on the background's size control, whose menu the right button opens.
    ASSERT_NE(dynamic_cast<velmora_editor::IQVSizeContextControl*>(
                  editor->getCanvas().getComponentAt(empty.roundToInt())),
              nullptr);
    click(empty.x, empty.y);
    // menuItem waits its full second here before returning null.
    EXPECT_EQ(menuItem("Set Windows Size to 200%"), nullptr) << "the left button opens nothing";
    click(empty.x, empty.y, true);
    choose("Set Windows Size to 200%");
    // Twice the area of 100% (1024 x 512): the sides grow by the root of 2.
    EXPECT_EQ(editor->getWidth(), 1448);
    // 1024 × √2 = 1448.2 and 512 × √2 = 724.1 are both rounded down. The scale 0.70710677 maps the
    // 2048-wide canvas to 1448.
    EXPECT_EQ(editor->getHeight(), 724);
    EXPECT_NEAR(synth().getEditorScale(), 0.70710677, 1.0 / 2048);
}

TEST_F(EditorUi, TheOptionsMenuReachesASubmenuCommandAndShowsItsCheck)
{
    const bool initially = synth().isMidiThru();
    const juce::Point<float> centre(1034.0f, 68.0f);
    auto* key = dynamic_cast<velmora_editor::IQVOptionMenu*>(editor->getCanvas().getComponentAt(centre.roundToInt()));
    ASSERT_NE(key, nullptr);
    // A synthetic enter event lights the key without moving the pointer.
    key->mouseEnter(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, key, key, juce::Time(), {}, juce::Time(), 0, false));
    EXPECT_TRUE(key->isHovered()) << "the key lights under the pointer";
    // The two rounds flip the setting and then flip it back, leaving it as found. Before each
    // choice, the check mark shows the value about to be replaced.
    for (bool on : { !initially, initially })
    {
        click(centre.x, centre.y);
        auto* submenu = menuItem("Global MIDI Settings...");
        ASSERT_NE(submenu, nullptr);
        // showMenu opens the submenu, so its items can be found among the desktop's windows.
        EXPECT_TRUE(submenu->getActions().invoke(juce::AccessibilityActionType::showMenu));
        auto* thru = menuItem("MIDI Thru");
        ASSERT_NE(thru, nullptr);
        EXPECT_EQ(thru->getCurrentState().isChecked(), !on);
        choose("MIDI Thru");
        EXPECT_EQ(synth().isMidiThru(), on);
    }
}

// Menus open where the player clicks: the top-left corner of the menu's
// window at the pointer, whatever the size of the editor and wherever on it
// the click was; near the screen's edge the menu stays inside the screen.
TEST_F(EditorUi, MenusOpenAtThePointer)
{
    constexpr int kScreenWidth = 1920, kScreenHeight = 1080; // the test command's virtual screen
    // With no style flags, the editor becomes a window of its own, so menus open at screen
    // positions the test can measure.
    editor->addToDesktop(0);
    // The display's answers to a moved or resized window come first: a menu
    // opened meanwhile may take them for a reason to close.
    auto settleWindows = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(200); };
    // The open menu's window: a window of the desktop that holds menu items.
    auto menuWindow = [] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            for (auto* item : desktop.getComponent(i)->getChildren())
                if (auto* handler = item->getAccessibilityHandler();
                    handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                    return desktop.getComponent(i);
        return static_cast<juce::Component*>(nullptr);
    };
    auto openedAt = [&](juce::Point<float> at, ScreenRect& menu) {
        // The real pointer is moved to the click's screen point first, because the synthetic click
        // moves nothing. That point is what the menu's corner is compared with.
        const auto screen = editor->getCanvas().localPointToGlobal(at).roundToInt();
        movePointerTo(screen.x, screen.y);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        click(at.x, at.y, true);
        juce::Component* window = nullptr;
        // Up to 50 looks, 20 ms apart, for the menu's window.
        for (int wait = 0; wait < 50 && window == nullptr; ++wait)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            window = menuWindow();
        }
        EXPECT_NE(window, nullptr) << "no menu opened";
        // The menu's screen rectangle is read from its native window handle.
        const bool found = window != nullptr && windowOnScreen(reinterpret_cast<unsigned long>(window->getWindowHandle()), menu);
        EXPECT_TRUE(found);
        // Each menu is dismissed and its window awaited gone, so the next open cannot find a stale
        // one.
        juce::PopupMenu::dismissAllActiveMenus();
        for (int wait = 0; wait < 50 && menuWindow() != nullptr; ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        return screen;
    };
    auto expectAtPointer = [&](juce::Point<float> at) {
        ScreenRect menu;
        const auto pointer = openedAt(at, menu);
        // Three pixels of slack in each direction.
        EXPECT_NEAR(menu.x, pointer.x, 3);
        EXPECT_NEAR(menu.y, pointer.y, 3);
    };
    // Points near each corner of the 2048 × 1024 canvas and one near its middle, all on the
    // background.
    const juce::Point<float> points[] = { { 6, 6 }, { 2040, 6 }, { 30, 1000 }, { 2040, 1018 }, { 1000, 620 } };
    // 0.5 and 0.70710677 give editors of 1024 × 512 and 1448 × 724.
    for (const float scale : { 0.5f, 0.70710677f }) // 100% and 200%
    {
        editor->setScale(scale);
        // The editor is moved to (40, 30) again for each scale, so every click falls well inside
        // the screen.
        editor->setTopLeftPosition(40, 30);
        settleWindows();
        for (const auto at : points)
        {
            SCOPED_TRACE(juce::String(scale) + " at " + at.toString());
            ASSERT_NE(dynamic_cast<velmora_editor::IQVSizeContextControl*>(
                          editor->getCanvas().getComponentAt(at.roundToInt())),
                      nullptr)
                << "the point is on the background";
            expectAtPointer(at);
        }
    }
    {
        // A drop-down of the configuration panel: track 1's MIDI channel.
        SCOPED_TRACE("drop-down");
        editor->setScale(0.5f);
        // The same toggle as in the configuration test opens the panel that holds the drop-down.
        click(1090 + 20, 46 + 20);
        settleWindows();
        auto* channel = dynamic_cast<velmora_editor::IQVDropDown*>(
            editor->findControl(Velmora::trackParam(0, Velmora::kTrackChannel)));
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(channel->isShowing());
        // The drop-down's bounds are in its parent's coordinates, so they are brought into canvas
        // coordinates. The click lands 30% of its width right of centre.
        const auto area = editor->getCanvas().getLocalArea(channel->getParentComponent(), channel->getBounds()).toFloat();
        expectAtPointer(area.getCentre() + juce::Point<float>(area.getWidth() * 0.3f, 0.0f));
    }
    {
        // Near the bottom-right corner of the screen the menu opens above
        // and left of the pointer, whole.
        SCOPED_TRACE("screen's edge");
        editor->setScale(0.70710677f);
        // At 200% the 1448 × 724 editor is placed at (472, 356), flush with the bottom-right. The
        // click at (2040, 1000) then reaches about (1914, 1063) on screen, too close to the edges
        // for a menu to open below and right of the pointer.
        editor->setTopLeftPosition(kScreenWidth - editor->getWidth(), kScreenHeight - editor->getHeight());
        settleWindows();
        ScreenRect menu;
        const auto pointer = openedAt({ 2040, 1000 }, menu);
        EXPECT_GE(menu.x, 0);
        EXPECT_LE(menu.x + menu.width, kScreenWidth);
        EXPECT_GE(menu.y, 0);
        EXPECT_LE(menu.y + menu.height, kScreenHeight);
        EXPECT_NEAR(menu.y + menu.height, pointer.y, 3) << "the menu ends at the pointer";
        EXPECT_LE(menu.x, pointer.x);
    }
}

TEST_F(EditorUi, TurningAParameterKnobChangesTheHostsParameter)
{
    // Records every parameter change and every gesture start the processor reports.
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            changes.push_back({ index, value });
        }
        // Required by the listener interface; unused here.
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
        {
            gestures.push_back(index);
        }
        std::vector<std::pair<int, float>> changes;
        std::vector<int> gestures;
    } host;
    processor->addListener(&host);
    const int cutoff = Velmora::voiceParam(0, Voice::kCutoff);
    auto* knob = editor->findControl(cutoff);
    ASSERT_NE(knob, nullptr);
    const float before = processor->getParameters()[cutoff]->getValue();
    // Dragged up by half the knob's height times its gearing: an eighth more.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Every event gives start as its press position, so the drag is measured from there: 36 px up.
    const juce::Point<float> start(20.0f, 30.0f);
    auto event = [&](juce::Point<float> at) {
        return juce::MouseEvent(source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, knob,
                                knob, juce::Time::getCurrentTime(), start, juce::Time::getCurrentTime(), 1, false);
    };
    knob->mouseDown(event(start));
    knob->mouseDrag(event(start - juce::Point<float>(0.0f, 36.0f)));
    knob->mouseUp(event(start - juce::Point<float>(0.0f, 36.0f)));
    // Removed before the listener goes out of scope, and before the value is read.
    processor->removeListener(&host);
    const float after = processor->getParameters()[cutoff]->getValue();
    EXPECT_NEAR(after - before, 0.125f, 0.01f);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(host.changes.back().first, cutoff);
    // 0.5 / 255 is half of one step of the 0..255 parameter.
    EXPECT_NEAR(host.changes.back().second, after, 0.5f / 255) << "the host hears the value, stepped by the parameter";
    // Exactly one gesture, and only for the cutoff.
    EXPECT_EQ(host.gestures, std::vector<int> { cutoff });
}

TEST_F(EditorUi, ThePresetNameIsTypedOverAndKeepsTwentySevenCharacters)
{
    // The click at (700, 68) is on the preset name and opens a text entry on the canvas.
    click(700, 68);
    juce::TextEditor* entry = nullptr;
    for (auto* child : editor->getCanvas().getChildren())
        if (auto* found = dynamic_cast<juce::TextEditor*>(child))
            entry = found;
    ASSERT_NE(entry, nullptr) << "a click on the name opens an entry";
    entry->setText("A Very Long Preset Name For A Song", false);
    entry->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100); // the entry answers by message
    // 34 characters are typed; the name keeps the first 27, which end with the word For.
    EXPECT_EQ(synth().GetPresetName(synth().GetCurrentPresetIdx()), "A Very Long Preset Name For");
}

TEST_F(EditorUi, ValuesChangedElsewhereShowOnTheirControlsWithinTwoIdleCalls)
{
    const int cutoff = Velmora::voiceParam(0, Voice::kCutoff);
    auto* knob = dynamic_cast<velmora_editor::IQVKnobControl*>(editor->findControl(cutoff));
    ASSERT_NE(knob, nullptr);
    processor->getParameters()[cutoff]->setValueNotifyingHost(0.75f);
    idle(2);
    EXPECT_NEAR(knob->getValue(), 0.75, 0.5 / 255) << "a whole step of the 0..255 parameter";
}

TEST_F(EditorUi, ValuesFromALearnedControllerAndAProgramChangeShowAfterTheIdleCalls)
{
    // Learned on the audio thread: the editor hears of it at the idle call.
    synth().doMidiLearn(true);
    synth().setMidiLearnParam(Velmora::kMasterVolume);
    juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    // Both controller 7 messages go to channel 1 in one block, the later one at 127, so the
    // learned master volume ends at 1.0.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 0), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 127), 10);
    processor->processBlock(buffer, midi);
    idle(2);
    EXPECT_EQ(synth().GetParam(Velmora::kMasterVolume)->GetNormalized(), 1.0);

    const int cutoff = Velmora::voiceParam(0, Voice::kCutoff);
    auto* knob = dynamic_cast<velmora_editor::IQVKnobControl*>(editor->findControl(cutoff));
    ASSERT_NE(knob, nullptr);
    const double before = knob->getValue();
    // Program changes are heeded only once ignoring them is turned off.
    synth().setIgnoreProgramChange(false);
    midi.clear();
    midi.addEvent(juce::MidiMessage::programChange(1, 5), 0);
    processor->processBlock(buffer, midi);
    idle(2);
    // Exact equality: the knob shows the parameter's own normalized value.
    EXPECT_EQ(knob->getValue(), synth().GetParam(cutoff)->GetNormalized());
    EXPECT_NE(knob->getValue(), before) << "preset 5 brings another cutoff";
    EXPECT_EQ(synth().GetCurrentPresetIdx(), 5);
}

TEST_F(EditorUi, ResizingKeepsTheLayoutProportional)
{
    for (const float scale : { 0.25f, 0.375f, 0.70710677f, 2.0f })
    {
        editor->setScale(scale);
        // For example, 0.375 gives 768 × 384, and 0.70710677 gives 1448 × 724 after rounding.
        EXPECT_EQ(editor->getWidth(), static_cast<int>(std::lround(2048 * scale)));
        EXPECT_EQ(editor->getHeight(), static_cast<int>(std::lround(1024 * scale)));
        // The two-digit display stays at its design place.
        const auto display = editor->getLocalArea(&editor->getCanvas(), editor->findControl(346)->getBounds());
        // The display's design point (1360, 240) scales with the editor, within a pixel.
        EXPECT_NEAR(display.getX(), 1360 * scale, 1.0) << scale;
        EXPECT_NEAR(display.getY(), 240 * scale, 1.0) << scale;
    }
    // The corner keeps the proportions and the limits.
    juce::Rectangle<int> wanted(0, 0, 5000, 1000);
    // Only the bottom and right edges stretch, as a corner drag does. 5000 × 1000 asks for more
    // than the largest size, so the editor ends at 4096 × 2048: scale 2, ratio 2:1.
    editor->getConstrainer()->setBoundsForComponent(editor.get(), wanted, false, false, true, true);
    EXPECT_EQ(editor->getWidth(), 4096);
    EXPECT_EQ(editor->getHeight(), 2048);
    EXPECT_FLOAT_EQ(static_cast<float>(synth().getEditorScale()), 2.0f);
}

TEST_F(EditorUi, OpeningAndClosingWhileTheAudioThreadPlaysIsSafe)
{
    // The fixture's editor is destroyed first, so only the editors opened here come and go.
    editor.reset();
    std::atomic<bool> done { false };
    // The audio thread plays 256-sample blocks until told to stop. Each block has a note-on
    // cycling through 48..71, a note-off for the note struck twelve blocks earlier, and a
    // modulation controller value.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;
        for (int block = 0; !done.load(); ++block)
        {
            midi.clear();
            midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, (juce::uint8) 100), 0);
            midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (block + 12) % 24), 100);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, block % 128), 200);
            processor->processBlock(buffer, midi);
        }
    });
    for (int round = 0; round < 100; ++round)
    {
        // Each round opens an editor, idles it three times, paints a 64 × 64 snapshot at quarter
        // scale and destroys it, while blocks keep running.
        std::unique_ptr<juce::AudioProcessorEditor> opened(processor->createEditor());
        for (int i = 0; i < 3; ++i)
            synth().OnIdle();
        opened->createComponentSnapshot({ 0, 0, 64, 64 }, true, 0.25f);
    }
    // The thread is joined before the check, so no block is running when the delegate is read.
    done.store(true);
    audio.join();
    // With every editor destroyed, the instrument keeps no editor delegate.
    EXPECT_EQ(synth().GetEditorDelegate(), nullptr);
}

TEST_F(EditorUi, LooksAsReviewedAtFullAndHalfSize)
{
    // Reviewed images of the editor as it opens; written anew next to the
    // test (or into VELMORA_SCREENSHOTS) for a look when they differ.
    const char* folder = std::getenv("VELMORA_SCREENSHOTS");
    for (const float scale : { 0.5f, 0.25f })
    {
        editor->setScale(scale);
        idle(2);
        const juce::Image shot = snapshot();
        // Scale 0.5 names the file editor-100.png, and scale 0.25 names it editor-50.png.
        const juce::String name = "editor-" + juce::String(static_cast<int>(scale * 200)) + ".png";
        const juce::File written =
            juce::File(folder != nullptr ? folder : juce::File::getCurrentWorkingDirectory().getFullPathName())
                .getChildFile(name);
        // The old file is deleted first, because a JUCE FileOutputStream on an existing file
        // writes at its end.
        written.deleteFile();
        {
            // The stream closes at the end of this block, so the image is complete on disk before
            // any assertion can stop the test.
            juce::FileOutputStream out(written);
            juce::PNGImageFormat().writeImageToStream(shot, out);
        }
        const juce::Image reference =
            juce::ImageFileFormat::loadFrom(juce::File(VELMORA_REFERENCE_DIR).getChildFile(name));
        // Sizes must match exactly before pixels are compared.
        ASSERT_TRUE(reference.isValid()) << name;
        ASSERT_EQ(shot.getWidth(), reference.getWidth()) << name;
        ASSERT_EQ(shot.getHeight(), reference.getHeight()) << name;
        // Font rasterising may move an edge by a shade; the layout may not.
        int differing = 0;
        double total = 0.0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const juce::Colour a = shot.getPixelAt(x, y);
                const juce::Colour b = reference.getPixelAt(x, y);
                // A pixel's difference is its largest per-channel difference; above 24, the pixel
                // counts as differing.
                const int d = std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                         std::abs(a.getBlue() - b.getBlue()) });
                total += d;
                differing += d > 24 ? 1 : 0;
            }
        const double pixels = static_cast<double>(shot.getWidth()) * shot.getHeight();
        // At most 0.5% of pixels may differ, 2621 of 524288 at scale 0.5, and the mean difference
        // must stay under 1.5 levels.
        EXPECT_LT(differing / pixels, 0.005) << name << " differs; see " << written.getFullPathName();
        EXPECT_LT(total / pixels, 1.5) << name;
    }
}
