// The editor as a musician uses it, in-process with the adapter, under a
// display (Xvfb in CI): what it shows at two sizes against reviewed images,
// clicks on the front panel, the configuration toggle, a parameter knob
// turned with the mouse, and values changed elsewhere showing on their
// controls.

#include "editor/velmora.controls.h"
#include "editor/velmora_editor.h"
#include "plugin/velmora_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
class EditorUi : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    void SetUp() override
    {
        processor = std::make_unique<VelmoraProcessor>();
        processor->prepareToPlay(48000.0, 512);
        editor.reset(dynamic_cast<VelmoraEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
        idle(2);
    }
    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    Velmora& synth() { return processor->instrument(); }

    // The editor's idle calls, as its timer makes them.
    void idle(int calls)
    {
        for (int i = 0; i < calls; ++i)
            synth().OnIdle();
    }

    // A click at a point of the design canvas.
    void click(float x, float y, bool right = false)
    {
        juce::Component& canvas = editor->getCanvas();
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

    juce::Image snapshot() { return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f); }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<VelmoraProcessor> processor;
    std::unique_ptr<VelmoraEditor> editor;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> EditorUi::juceInit;
} // namespace

TEST_F(EditorUi, KeypadFourThenTwoSelectsProgram42AndTheDisplayShowsIt)
{
    // Keys 4 and 2 of the keypad: rows of three from (1584, 234), 88 apart.
    click(1584 + 20, 234 + 88 + 20);
    click(1584 + 88 + 20, 234 + 20);
    EXPECT_EQ(synth().getPrgNumber(0), 42);
    EXPECT_EQ(synth().getLEDDisplay(), 0x42);
}

TEST_F(EditorUi, ARightClickLatchesATrackButton)
{
    click(112 + 88 + 20, 234 + 20, true);
    auto* button = dynamic_cast<velmora_editor::IQVUtilityKick*>(editor->findControl(368));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isLatched());
    synth().setKnob(kKnobVolume, 0.25);
    EXPECT_NEAR(synth().GetParam(Velmora::trackParam(1, Velmora::kTrackVolume))->GetNormalized(), 0.25, 1e-6)
        << "the latched track stays held for the volume knob";
    click(112 + 88 + 20, 234 + 20);
    EXPECT_FALSE(button->isLatched());
}

TEST_F(EditorUi, TheConfigurationToggleShowsTheConfigurationPanel)
{
    ASSERT_FALSE(synth().isConfigShown());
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
    EXPECT_EQ(synth().getBrowser().getItems().size(), 64u);
    EXPECT_EQ(synth().getBrowser().getRow(3).number, 3);
    // A preset row selects it, and its programs fill the cells.
    click(116 + 100, 296 + 34 * 3 + 10);
    EXPECT_EQ(synth().getBrowser().getSelectedPreset(), 3);
    EXPECT_TRUE(synth().getBrowser().getCell(0).trackProgram);
    click(1194 + 20, 46 + 20);
    EXPECT_FALSE(editor->findControl(395)->isVisible());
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
        const juce::String name = "editor-" + juce::String(static_cast<int>(scale * 200)) + ".png";
        const juce::File written =
            juce::File(folder != nullptr ? folder : juce::File::getCurrentWorkingDirectory().getFullPathName())
                .getChildFile(name);
        written.deleteFile();
        {
            juce::FileOutputStream out(written);
            juce::PNGImageFormat().writeImageToStream(shot, out);
        }
        const juce::Image reference =
            juce::ImageFileFormat::loadFrom(juce::File(VELMORA_REFERENCE_DIR).getChildFile(name));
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
                const int d = std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                         std::abs(a.getBlue() - b.getBlue()) });
                total += d;
                differing += d > 24 ? 1 : 0;
            }
        const double pixels = static_cast<double>(shot.getWidth()) * shot.getHeight();
        EXPECT_LT(differing / pixels, 0.005) << name << " differs; see " << written.getFullPathName();
        EXPECT_LT(total / pixels, 1.5) << name;
    }
}
