// The Windows VST 3's editor as a host shows it: hosted through JUCE's VST 3
// hosting in a window of the host's, its pixels read back from the screen and
// set against the Linux editor's reviewed image, and the system's mouse input
// reaching the plug-in's own window, where the host reads what it changed.
// The host sees none of the plug-in's components: only its window.

#include <juce_audio_processors/juce_audio_processors.h>

#include "instrument/velmora.h"
#include "tests/host_messages.h"
#include "tests/hosted_plugins.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
// Window pixels per unit of the 2048 x 1024 design canvas at 100%.
constexpr float kScale = 0.5f;

// The screen's pixels in an area, as the display shows them (Wine reads them
// back from the X server).
juce::Image grabScreen(juce::Rectangle<int> area)
{
    const int width = area.getWidth(), height = area.getHeight();
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image(juce::Image::RGB, width, height, true);
    if (bitmap != nullptr)
    {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, area.getX(), area.getY(), SRCCOPY | CAPTUREBLT);
        GdiFlush();
        const auto* pixel = static_cast<const std::uint8_t*>(bits); // blue, green, red, unused
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, pixel += 4)
                image.setPixelAt(x, y, juce::Colour(pixel[2], pixel[1], pixel[0]));
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

// The system's mouse at a point of the screen, with button changes there,
// as a hand on the mouse makes them (absolute coordinates: 0..65535 over
// the screen, rounded up so that they map back onto the pixel).
void mouse(juce::Point<int> at, DWORD buttons = 0)
{
    const auto normalised = [](int pixel, int extent) {
        return static_cast<LONG>((static_cast<long long>(pixel) * 65536 + extent - 1) / extent);
    };
    INPUT input {};
    input.type = INPUT_MOUSE;
    input.mi.dx = normalised(at.x, GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = normalised(at.y, GetSystemMetrics(SM_CYSCREEN));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    ASSERT_EQ(SendInput(1, &input, sizeof(INPUT)), 1u);
    pumpMessages(40);
    POINT cursor {};
    ASSERT_TRUE(GetCursorPos(&cursor));
    ASSERT_EQ(juce::Point<int>(cursor.x, cursor.y), at) << "the pointer is elsewhere";
}

class HostedEditor : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juceInit.reset(); }

    void SetUp() override
    {
        const HostedFormat hosting = hostedFormat("VST3");
        juce::OwnedArray<juce::PluginDescription> types;
        hosting.format->findAllTypesForFile(types, hosting.identifier);
        ASSERT_EQ(types.size(), 1);
        juce::String error;
        plugin = hosting.format->createInstanceFromDescription(*types[0], 48000.0, 512, error);
        ASSERT_NE(plugin, nullptr) << error;
        const auto& params = plugin->getParameters();
        first = instrumentsFirstParameter(*plugin);
        ASSERT_LE(first + Velmora::kNumParams, params.size());
        plugin->prepareToPlay(48000.0, 512);

        // The pointer away from where the editor opens: a knob under it
        // would show its value.
        const juce::Point<int> corner(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        SetCursorPos(corner.x, corner.y);
        window = std::make_unique<juce::DocumentWindow>("Velmora", juce::Colours::black, 0);
        editor.reset(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        window->setContentNonOwned(editor.get(), true);
        window->setTopLeftPosition(40, 40);
        window->setVisible(true);
        pumpMessages(1500);
        ASSERT_EQ(editor->getWidth(), 1024);
        ASSERT_EQ(editor->getHeight(), 512);
    }

    void TearDown() override
    {
        if (window != nullptr)
            window->clearContentComponent();
        editor.reset();
        window.reset();
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    // A point of the design canvas on the screen.
    juce::Point<int> onScreen(float x, float y) const
    {
        return editor->getScreenPosition() + juce::Point<float>(x * kScale, y * kScale).roundToInt();
    }

    juce::AudioProcessorParameter& param(int index) const { return *plugin->getParameters()[first + index]; }

    std::vector<float> hostValues() const
    {
        std::vector<float> values;
        for (int i = 0; i < Velmora::kNumParams; ++i)
            values.push_back(param(i).getValue());
        return values;
    }

    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int first = 0; // the instrument's first parameter in the host's list
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> HostedEditor::juceInit;

// Of the per-pixel difference (the largest of the three colours), what
// survives a 3 x 3 minimum: how many pixels differ by more than 24 levels,
// and the sum.
void differenceAwayFromText(const juce::Image& shot, const juce::Image& reference, int& differing, double& total)
{
    const int width = reference.getWidth(), height = reference.getHeight();
    std::vector<int> difference(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const juce::Colour a = shot.getPixelAt(x, y);
            const juce::Colour b = reference.getPixelAt(x, y);
            difference[static_cast<size_t>(y * width + x)] =
                std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                           std::abs(a.getBlue() - b.getBlue()) });
        }
    // The least of each three in a row, then in a column (edges repeated).
    auto leastOfThree = [&](const std::vector<int>& in, int dx, int dy) {
        std::vector<int> out(in.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                auto at = [&](int i, int j) {
                    return in[static_cast<size_t>(std::clamp(j, 0, height - 1) * width + std::clamp(i, 0, width - 1))];
                };
                out[static_cast<size_t>(y * width + x)] = std::min({ at(x - dx, y - dy), at(x, y), at(x + dx, y + dy) });
            }
        return out;
    };
    const std::vector<int> solid = leastOfThree(leastOfThree(difference, 1, 0), 0, 1);
    differing = 0;
    total = 0.0;
    for (const int d : solid)
    {
        total += d;
        differing += d > 24 ? 1 : 0;
    }
}
} // namespace

// Away from the text the picture is the Linux editor's (artwork, knobs, LEDs,
// layout). The editor's own text differs: Windows draws its glyphs through
// GDI, Linux through FreeType (the artwork is the same pictures). Glyph strokes at 100% are a pixel or two wide, so a difference
// counts as far as its whole 3 x 3 neighbourhood differs (the least
// difference there): text cannot pass, while a control missing or moved, a
// panel drawn from other artwork or the layout off by a pixel differs over
// areas. What passes is held far below the Linux test's tolerance (the
// editor as it should be: 0.06 % past 24 levels, a mean of 0.05; one pixel
// off, or every knob missing: a mean of 0.35). The picture stays in the
// test's folder for a look. A window's first paint in a fresh Wine prefix can
// come late: the picture is taken again, a second later, up to five times.
TEST_F(HostedEditor, LooksLikeTheLinuxEditorAwayFromTheText)
{
    const juce::Image reference =
        juce::ImageFileFormat::loadFrom(juce::File(VELMORA_REFERENCE_DIR).getChildFile("editor-100.png"));
    ASSERT_TRUE(reference.isValid());
    const int width = reference.getWidth(), height = reference.getHeight();
    const double pixels = static_cast<double>(width) * height;
    juce::Image shot;
    int differing = 0;
    double total = 0.0;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (attempt > 0)
            pumpMessages(1000);
        shot = grabScreen(editor->getScreenBounds());
        ASSERT_EQ(shot.getWidth(), width);
        ASSERT_EQ(shot.getHeight(), height);
        differenceAwayFromText(shot, reference, differing, total);
        std::cout << "Picture " << attempt + 1 << ": " << differing / pixels * 100.0
                  << " % of the pixels differ, by " << total / pixels << " on average" << std::endl;
        if (differing / pixels < 0.002 && total / pixels < 0.15)
            break;
    }
    const char* folder = std::getenv("VELMORA_SCREENSHOTS");
    const juce::File written =
        juce::File(folder != nullptr ? folder : juce::File::getCurrentWorkingDirectory().getFullPathName())
            .getChildFile("editor-windows-100.png");
    written.deleteFile();
    {
        juce::FileOutputStream out(written);
        ASSERT_TRUE(out.openedOk()) << written.getFullPathName();
        juce::PNGImageFormat().writeImageToStream(shot, out);
    }
    std::cout << "The hosted editor's picture: " << written.getFullPathName() << std::endl;
    EXPECT_LT(differing / pixels, 0.002) << "differs; see " << written.getFullPathName();
    EXPECT_LT(total / pixels, 0.15) << "differs; see " << written.getFullPathName();
}

// Mouse input from the system reaches the plug-in's window, and the host
// reads what it changed, nothing else: track 2's button latched with the
// right button makes the VOLUME knob set that track's volume, and track 1's
// cutoff knob dragged up by half its height moves by an eighth (the knobs'
// gearing: four heights cover the range), on every track ("Link Programs" is
// on, and no sequence holds a track).
TEST_F(HostedEditor, TheMouseOnTheHostedWindowChangesWhatTheHostReads)
{
    const std::vector<float> before = hostValues();
    auto drag = [&](juce::Point<int> from, int up) {
        mouse(from);
        mouse(from, MOUSEEVENTF_LEFTDOWN);
        for (int step = 1; step <= up; step += 3)
            mouse(from - juce::Point<int>(0, step));
        mouse(from - juce::Point<int>(0, up));
        mouse(from - juce::Point<int>(0, up), MOUSEEVENTF_LEFTUP);
    };
    constexpr float kKnob = 72.0f, kButton = 40.0f; // design units
    const juce::Point<int> track2 = onScreen(112 + 88 + kButton / 2, 234 + kButton / 2);
    mouse(track2);
    mouse(track2, MOUSEEVENTF_RIGHTDOWN);
    mouse(track2, MOUSEEVENTF_RIGHTUP);
    const int halfKnob = static_cast<int>(kKnob / 2 * kScale);
    drag(onScreen(146 + kKnob / 2, 356 + kKnob / 2), halfKnob); // VOLUME
    drag(onScreen(1154 + kKnob / 2, 756 + kKnob / 2), halfKnob); // (1) Filter Cutoff
    // The instrument reports its own changes to the host on a timer.
    pumpMessages(500);

    std::vector<float> expected = before;
    // The VOLUME knob starts at its bottom.
    expected[static_cast<size_t>(Velmora::trackParam(1, Velmora::kTrackVolume))] = 0.125f;
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        expected[static_cast<size_t>(Velmora::voiceParam(t, Voice::kCutoff))] += 0.125f;
    const std::vector<float> after = hostValues();
    for (size_t i = 0; i < after.size(); ++i)
    {
        const float stepped = expected[i] != before[i] ? 0.01f : 0.0f; // to the parameter's steps
        EXPECT_NEAR(after[i], expected[i], stepped) << param(static_cast<int>(i)).getName(64);
    }
}
