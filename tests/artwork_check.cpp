// The artwork the build draws: every file the editor loads decodes, its
// frames have the size the layout places them at, and frames that stand for
// different states look different in the way the state says.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// In each artwork file the frames are stacked top to bottom, each frameWidthPx by frameHeightPx.
struct ArtworkFile
{
    const char* name;
    int frames;
    int frameWidthPx;
    int frameHeightPx;
};

// Lets gtest print a parameter by its file name in failure messages.
std::ostream& operator<<(std::ostream& out, const ArtworkFile& file)
{
    return out << file.name;
}

// Pixel sizes at 2 pixels per design unit, the editor's largest scale: keys
// 64 x 60 units on the 88-unit pitch, LEDs 20, knobs 72 and 40, digits 25 x 32,
// the central pictures 640 x 460, the canvas 2048 x 1024.
const ArtworkFile kFiles[] = {
    { "button.png", 2, 128, 120 },        { "button_red.png", 2, 128, 120 },
    { "button_config.png", 2, 192, 84 },  { "button_browse.png", 2, 192, 84 },
    { "learn.png", 2, 192, 84 },          { "unlearn.png", 2, 192, 84 },
    { "checkbox.png", 2, 48, 48 },        { "polybox.png", 3, 68, 48 },
    { "knob.png", 65, 144, 144 },         { "knob_small.png", 65, 80, 80 },
    { "led.png", 2, 40, 40 },             { "prev.png", 2, 80, 80 },
    { "next.png", 2, 80, 80 },            { "digits.png", 16, 50, 64 },
    { "config.png", 1, 1280, 920 },       { "param.png", 1, 1280, 920 },
    { "browser.png", 1, 4096, 2048 },     { "back.jpg", 1, 4096, 2048 },
};

// A file of one frame has no neighbour to compare, so only strips of two or more frames go to the
// strip test.
std::vector<ArtworkFile> stripsOfStates()
{
    std::vector<ArtworkFile> strips;
    for (const auto& file : kFiles)
        if (file.frames > 1)
            strips.push_back(file);
    return strips;
}

juce::Image load(const char* name)
{
    // VELMORA_ARTWORK_DIR comes from the build. A file that is missing or does not decode yields
    // an invalid image, which each test checks first.
    return juce::ImageFileFormat::loadFrom(juce::File(VELMORA_ARTWORK_DIR).getChildFile(name));
}

juce::Image frameOf(const juce::Image& strip, int frames, int index)
{
    // Frame i starts at i times the frame height. In knob.png, 9360 pixels tall with 65 frames,
    // frame 32 starts at y = 4608.
    const int height = strip.getHeight() / frames;
    return strip.getClippedImage({ 0, height * index, strip.getWidth(), height });
}

void forEachPixel(const juce::Image& image, const std::function<void(int, int, juce::Colour)>& visit)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            visit(x, y, image.getPixelAt(x, y));
}

// Pixels whose colour differs noticeably in any channel.
int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    forEachPixel(a, [&](int x, int y, juce::Colour p)
    {
        const auto q = b.getPixelAt(x, y);
        // The four channel differences are summed (0 to 1020), and a pixel counts once the sum
        // passes 24. Channels each off by 6 sum to 24 and are ignored; each off by 7 sum to 28 and
        // count. b is read at a's coordinates, so both frames come from one strip.
        const int delta = std::abs(p.getRed() - q.getRed()) + std::abs(p.getGreen() - q.getGreen())
                          + std::abs(p.getBlue() - q.getBlue()) + std::abs(p.getAlpha() - q.getAlpha());
        count += delta > 24 ? 1 : 0;
    });
    return count;
}

class ArtworkFileTest : public testing::TestWithParam<ArtworkFile>
{
};

class ArtworkStripTest : public testing::TestWithParam<ArtworkFile>
{
};

std::string testName(const testing::TestParamInfo<ArtworkFile>& info)
{
    // gtest test names allow only letters, digits and underscores, so knob.png becomes knob_png.
    return juce::String(info.param.name).replaceCharacter('.', '_').toStdString();
}

TEST_P(ArtworkFileTest, DecodesWithFramesOfTheLayoutSize)
{
    const auto& file = GetParam();
    const auto image = load(file.name);
    ASSERT_TRUE(image.isValid()) << file.name << " is missing or does not decode";
    EXPECT_EQ(image.getWidth(), file.frameWidthPx);
    // The height holds every frame, so digits.png must be 16 times 64, or 1024 pixels, tall.
    EXPECT_EQ(image.getHeight(), file.frameHeightPx * file.frames);
}

TEST_P(ArtworkStripTest, NeighbouringFramesDiffer)
{
    const auto& file = GetParam();
    const auto image = load(file.name);
    ASSERT_TRUE(image.isValid());
    // The failure message numbers frames from 1.
    for (int i = 1; i < file.frames; ++i)
        EXPECT_GT(differingPixels(frameOf(image, file.frames, i - 1), frameOf(image, file.frames, i)), 0)
            << file.name << " frames " << i << " and " << i + 1 << " are the same";
}

// Both suites share the Artwork prefix, and the strip suite takes only the multi-frame files.
INSTANTIATE_TEST_SUITE_P(Artwork, ArtworkFileTest, testing::ValuesIn(kFiles), testName);
INSTANTIATE_TEST_SUITE_P(Artwork, ArtworkStripTest, testing::ValuesIn(stripsOfStates()), testName);

// Red light summed over the frame, weighted by coverage.
double redLight(const juce::Image& frame)
{
    double sum = 0.0;
    // Red is weighted by alpha, so transparent pixels add nothing.
    forEachPixel(frame, [&](int, int, juce::Colour p) { sum += p.getFloatRed() * p.getFloatAlpha(); });
    return sum;
}

TEST(Artwork, LitLedIsBrighterThanUnlit)
{
    const auto led = load("led.png");
    ASSERT_TRUE(led.isValid());
    // Frame 0 is unlit and frame 1 lit, and the lit frame must hold more than twice the red light.
    EXPECT_GT(redLight(frameOf(led, 2, 1)), 2.0 * redLight(frameOf(led, 2, 0)));
}

// The pointer is the only near-white part of a knob; where it points follows
// from the centre of its pixels.
juce::Point<double> pointerDirection(const juce::Image& frame)
{
    juce::Point<double> sum;
    int count = 0;
    forEachPixel(frame, [&](int x, int y, juce::Colour p)
    {
        if (p.getAlpha() > 200 && p.getRed() > 225 && p.getGreen() > 225 && p.getBlue() > 225)
        {
            // Pixel centres sit half a pixel in, so the mean can be measured against the exact
            // frame centre. y grows downward.
            sum += { x + 0.5, y + 0.5 };
            ++count;
        }
    });
    // A frame with no pointer pixels gives (0, 0), which fails every threshold in the knob test.
    if (count == 0)
        return {};
    const juce::Point<double> centre { frame.getWidth() * 0.5, frame.getHeight() * 0.5 };
    return sum / (double) count - centre;
}

TEST(Artwork, KnobPointerTurnsFromLowerLeftOverTheTopToLowerRight)
{
    for (const char* name : { "knob.png", "knob_small.png" })
    {
        SCOPED_TRACE(name);
        const auto knob = load(name);
        ASSERT_TRUE(knob.isValid());
        const auto lowest = pointerDirection(frameOf(knob, 65, 0));
        const auto middle = pointerDirection(frameOf(knob, 65, 32));
        const auto highest = pointerDirection(frameOf(knob, 65, 64));
        // Ten percent of the width is 14.4 pixels for the large knob and 8 for the small one. With
        // y downward, frame 0 must point lower left, frame 32 straight up to within a pixel, and
        // frame 64 lower right.
        const double radius = knob.getWidth() * 0.1;
        EXPECT_LT(lowest.x, -radius);
        EXPECT_GT(lowest.y, radius);
        EXPECT_NEAR(middle.x, 0.0, 1.0);
        EXPECT_LT(middle.y, -radius);
        EXPECT_GT(highest.x, radius);
        EXPECT_GT(highest.y, radius);
    }
}

int litSegmentPixels(const juce::Image& frame)
{
    int count = 0;
    // Strong red with little green marks a lit segment.
    forEachPixel(frame, [&](int, int, juce::Colour p) { count += p.getRed() > 200 && p.getGreen() < 140 ? 1 : 0; });
    return count;
}

TEST(Artwork, DigitEightLightsMostAndOneFewestOfSixteenDistinctGlyphs)
{
    const auto digits = load("digits.png");
    ASSERT_TRUE(digits.isValid());
    int lit[16];
    for (int i = 0; i < 16; ++i)
        lit[i] = litSegmentPixels(frameOf(digits, 16, i));
    for (int i = 0; i < 16; ++i)
    {
        // Eight must light more pixels than every other glyph, and one fewer than every other.
        if (i != 8)
            EXPECT_GT(lit[8], lit[i]) << "glyph " << i;
        if (i != 1)
            EXPECT_LT(lit[1], lit[i]) << "glyph " << i;
        // Each of the 120 pairs of glyphs must also differ in at least one pixel.
        for (int j = i + 1; j < 16; ++j)
            EXPECT_GT(differingPixels(frameOf(digits, 16, i), frameOf(digits, 16, j)), 0)
                << "glyphs " << i << " and " << j;
    }
}
} // namespace
