// Draws every bitmap the editor loads, in code: this file is the artwork's
// source. Writes the PNG strips and "back.jpg" into the folder it is given;
// with --icons, the application icon instead (PNGs at the desktop's sizes and
// an SVG).
//
//   velmora_make_artwork <output folder> [Roboto-Regular.ttf]
//   velmora_make_artwork --icons <output folder>
//
// All drawing is in the editor's design units (the 2048 x 1024 canvas) and is
// rendered at 2 pixels per unit, the editor's largest scale, so every window
// size is a down-scaled copy of one sharp picture. Positions below are the
// layout's control positions; the labels are placed from them.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using juce::Colour;
using juce::ColourGradient;
namespace Colours = juce::Colours;
using juce::Graphics;
using juce::Justification;
using juce::Path;
using juce::PathStrokeType;
using juce::String;
using Rect = juce::Rectangle<float>;
using Pt = juce::Point<float>;

// Every bitmap is rendered at 2 pixels per design unit, so the 2048 x 1024 canvas becomes a 4096 x
// 2048 image and a 64 x 60 key frame becomes 128 x 120 pixels; renderStrip and renderPicture both
// scale by this.
constexpr float kPixelsPerUnit = 2.0f;
// The panel fills, rules and cheeks of the full-window pictures span exactly this width and
// height.
constexpr float kCanvasWUnits = 2048.0f;
constexpr float kCanvasHUnits = 1024.0f;
// Used only when no font file is given; main resolves it against the working folder like any other
// argument.
const char* const kDefaultFontFile =
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

// Frame sizes. Buttons sit on an 88-unit pitch but the oscillator's waveform
// buttons on 72, so a key is 64 wide; each LED sits 10 right of and 22 above
// its key. Knobs are 96 apart on the parameter panel, small knobs 48.
constexpr float kKeyWUnits = 64.0f, kKeyHUnits = 60.0f;
// LED frames are 20 units square, wider than the 15-unit bezel drawLed puts in them, so the lit
// glow, which fills the whole frame ellipse, shows around the bezel.
constexpr float kLedUnits = 20.0f;
// drawKnob scales every radius from the frame width, so the 72-unit and 40-unit knob strips share
// one drawing.
constexpr float kKnobUnits = 72.0f;
constexpr float kSmallKnobUnits = 40.0f;
// Frame of the prev/next stepping keys drawn by drawArrowKey.
constexpr float kArrowKeyUnits = 40.0f;
// drawCheckbox insets its tick by 6 on each side, leaving a 12 x 12 area inside this frame.
constexpr float kCheckboxUnits = 24.0f;
// The voice-mode text is narrowed to fit 28 units, the frame width minus 6.
constexpr float kPolyboxWUnits = 34.0f, kPolyboxHUnits = 24.0f;
// Frame of the graphite header keys; drawHeaderKey centres its text 58 units in, to the right of
// the indicator window.
constexpr float kHeaderKeyWUnits = 96.0f, kHeaderKeyHUnits = 42.0f;
// Two of these side by side make exactly the 50 x 32 display drawn on the back picture.
constexpr float kDigitWUnits = 25.0f, kDigitHUnits = 32.0f;
// Frame i shows position i / 64: frame 0 points 135 degrees left of up, frame 32 straight up,
// frame 64 135 degrees right.
constexpr int kKnobFrames = 65;
// drawKnob centres this sweep on straight up, so positions 0 and 1 sit at -135 and +135 degrees.
constexpr float kKnobSweepDegrees = 270.0f;

// Regions of the canvas.
const Rect kCentralArea { 632.0f, 168.0f, 640.0f, 460.0f };
// A cheek on each side, so panel rules and seams run from x 40 to 2008.
constexpr float kCheekWUnits = 40.0f;
// The header's black strip covers y 0 to 102; drawPanelEdges puts a faint rule at y 30 and a dark
// seam at y 102.
constexpr float kHeaderTopUnits = 30.0f, kHeaderBottomUnits = 102.0f;
// The darker lower panel runs from here to the canvas bottom at 1024; only the back picture draws
// it.
constexpr float kLowerPanelTopUnits = 642.0f;

namespace palette
{
// Fill of the whole canvas before anything else, and of the icon's inner square.
const Colour panel { 0xff1f1f21 };
const Colour panelLower { 0xff1a1a1c };
// The strip across the top of every full-window picture.
const Colour header { 0xff0c0c0d };
// Background of the two inset pictures; drawBlock darkens it for block bodies.
const Colour inset { 0xff151517 };
// Glass of the recessed text fields and floor of the check-box and voice-mode wells.
const Colour field { 0xff070708 };
const Colour silk { 0xffe2e0d8 };
const Colour silkLine { 0xffa6a49d };
const Colour silkDim { 0xff8c8a84 };
const Colour keyFace { 0xffd6d3ca };
const Colour keyRed { 0xffc3362c };
const Colour keyDark { 0xff3a3a3d };
const Colour ledRed { 0xffff3422 };
const Colour displayGlass { 0xff170505 };
// Lit segments, also drawn at a quarter alpha as a wider stroke around each one for a glow.
const Colour segmentLit { 0xffff3c24 };
const Colour segmentDark { 0xff2f0a07 };
const Colour pointer { 0xfff7f7f3 };
const Colour tick { 0xffb0aea7 };
const Colour number { 0xffff5a3c };
// The three header stripes; iconShapes reuses them for the icon.
const Colour stripeRed { 0xffc9342a };
const Colour stripeOrange { 0xffe0702c };
const Colour stripeAmber { 0xffe9ad3c };
} // namespace palette

// ---------------------------------------------------------------------------
// Text: Roboto Regular, upper case, spaced like silkscreen.
// ---------------------------------------------------------------------------
juce::Typeface::Ptr gTypeface;
// fontForCap divides by this to turn a wanted cap height into a font height; loadFont replaces the
// starting value with the measured one before any text is drawn.
float gCapHeightPerFontHeight = 0.6f; // measured from the font at start-up

// These are heights of capital letters in units, not font heights; every label is upper case, so
// this is the height that shows.
constexpr float kLabelCapUnits = 12.0f;
constexpr float kTitleCapUnits = 12.0f;
constexpr float kSmallCapUnits = 9.0f;
// Extra kerning as a fraction of the font height, added after each letter.
constexpr float kTracking = 0.07f;

struct TextStyle
{
    float capUnits = kLabelCapUnits;
    Colour colour = palette::silk;
    float tracking = kTracking;
};

// With a measured ratio of 0.7, a 12-unit cap height asks for a font about 17.1 units high; the
// tracking then scales with that height.
juce::Font fontForCap(float capUnits, float tracking)
{
    juce::Font font(gTypeface);
    font.setHeight(capUnits / gCapHeightPerFontHeight);
    font.setExtraKerningFactor(tracking);
    return font;
}

// Lays out a single "H" at font height 100 and reads its box height, so a box 70 units high yields
// 0.7; gTypeface must already be set.
float measureCapHeightPerFontHeight()
{
    juce::Font font(gTypeface);
    font.setHeight(100.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, "H", 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, 1, true).getHeight() / 100.0f;
}

void drawArrowGlyph(Graphics& g, float x, float centreY, float width, float capUnits)
{
    const float thickness = capUnits * 0.11f;
    const float left = x + width * 0.18f, right = x + width * 0.82f, head = capUnits * 0.32f;
    Path arrow;
    arrow.startNewSubPath(left, centreY);
    arrow.lineTo(right, centreY);
    arrow.startNewSubPath(right - head, centreY - head);
    arrow.lineTo(right, centreY);
    arrow.lineTo(right - head, centreY + head);
    g.strokePath(arrow, PathStrokeType(thickness, PathStrokeType::mitered, PathStrokeType::butt));
}

// Caps centred vertically on centreY; x is the left edge, centre or right
// edge as `just` says. A '>' becomes an arrow (the font has none). Text wider
// than maxWidth is narrowed rather than cut.
void drawText(Graphics& g, const String& text, float x, float centreY, Justification just,
              const TextStyle& style, float maxWidth = 0.0f)
{
    auto font = fontForCap(style.capUnits, style.tracking);
    // Text is cut at each '>' and an arrow is drawn between consecutive parts: "LFO>PW" gives two
    // parts and one arrow.
    const auto parts = juce::StringArray::fromTokens(text, ">", "");
    const float arrowWidth = style.capUnits * 1.4f;
    // Arrows keep their width when the text is narrowed, so their total is kept apart from the
    // letters' width.
    const float arrowsWidth = arrowWidth * (float) (parts.size() - 1);
    // Empty parts add nothing; others lose the trailing tracking, so centring and right alignment
    // use the visible width of the letters.
    auto partWidth = [&](const String& part)
    {
        // The font's width includes the tracking after the last letter.
        return font.getStringWidthFloat(part)
               - (part.isEmpty() ? 0.0f : style.tracking * font.getHeight() * font.getHorizontalScale());
    };
    auto lettersWidth = [&]
    {
        float width = 0.0f;
        for (auto& part : parts)
            width += partWidth(part);
        return width;
    };

    // Example: letters 120 wide, no arrows, maxWidth 86: the horizontal scale becomes 86 / 120,
    // about 0.717, and recomputing at that scale gives about 86, so the alignment below uses the
    // narrowed width.
    float width = lettersWidth() + arrowsWidth;
    if (maxWidth > 0.0f && width > maxWidth)
    {
        // The horizontal scale is still 1 here, so this ratio applies directly to the unscaled
        // letter width.
        font.setHorizontalScale((maxWidth - arrowsWidth) / lettersWidth());
        width = lettersWidth() + arrowsWidth;
    }

    // Left alignment is the fallback for any justification without a horizontally centred or right
    // flag.
    float left = x;
    if (just.testFlags(Justification::horizontallyCentred))
        left = x - width * 0.5f;
    else if (just.testFlags(Justification::right))
        left = x - width;

    // The baseline sits half a cap height below centreY, which centres capitals on it.
    const float baseline = centreY + style.capUnits * 0.5f;
    g.setColour(style.colour);
    for (int i = 0; i < parts.size(); ++i)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, parts[i], left, baseline);
        glyphs.draw(g);
        // Advances by the same trimmed width used for layout, so the next arrow starts right after
        // the visible letters.
        left += partWidth(parts[i]);
        if (i + 1 < parts.size())
        {
            drawArrowGlyph(g, left, centreY, arrowWidth, style.capUnits);
            left += arrowWidth;
        }
    }
}

// Centres text on both axes; the default style gives the standard panel label.
void drawCentred(Graphics& g, const String& text, float centreX, float centreY,
                 const TextStyle& style = {}, float maxWidth = 0.0f)
{
    drawText(g, text, centreX, centreY, Justification::centred, style, maxWidth);
}

// ---------------------------------------------------------------------------
// Shared shapes
// ---------------------------------------------------------------------------
Pt onCircle(Pt centre, float radius, float degreesClockwiseFromUp)
{
    // Angles run clockwise from straight up with y pointing down: radius 10 at 90 degrees gives
    // (centre.x + 10, centre.y), at 0 degrees (centre.x, centre.y - 10).
    const float a = juce::degreesToRadians(degreesClockwiseFromUp);
    return { centre.x + radius * std::sin(a), centre.y - radius * std::cos(a) };
}

// A soft shadow: stacked translucent rounded rectangles, widest faintest.
void softShadow(Graphics& g, Rect r, float corner, float spread, float alpha)
{
    // Eight layers, each with an eighth of the alpha, widest first: next to the shape all eight
    // overlap and it is darkest, while the outermost band gets only one.
    constexpr int kSteps = 8;
    for (int i = kSteps; i >= 1; --i)
    {
        const float t = (float) i / (float) kSteps;
        g.setColour(Colours::black.withAlpha(alpha / (float) kSteps));
        g.fillRoundedRectangle(r.expanded(spread * t), corner + spread * t);
    }
}

void circularShadow(Graphics& g, Pt centre, float radius, float blur, float alpha, float dropY)
{
    // The shadow is moved down by dropY, so the light reads as coming from above.
    const Pt c { centre.x, centre.y + dropY };
    ColourGradient shade(Colours::black.withAlpha(alpha), c, Colours::transparentBlack,
                         { c.x + radius + blur, c.y }, true);
    // An extra stop keeps full alpha until just inside the edge: for a 72-unit knob's skirt
    // (radius 26.64, blur 4.32) it sits at (26.64 - 2.16) / 30.96, about 0.79 of the way out.
    shade.addColour((double) (radius - blur * 0.5f) / (double) (radius + blur), Colours::black.withAlpha(alpha));
    g.setGradientFill(shade);
    // The ellipse covers exactly the gradient's extent, radius plus blur.
    g.fillEllipse(Rect(2 * (radius + blur), 2 * (radius + blur)).withCentre(c));
}

// A recessed field for text the editor draws: black glass in a bevel.
void drawField(Graphics& g, Rect r, Colour glass = palette::field)
{
    // A bevel 2 units larger than the field, drawn dark, with a faint light line just under its
    // bottom edge, so the field reads as sunk into the panel.
    const Rect bevel = r.expanded(2.0f);
    g.setColour(Colours::black.withAlpha(0.55f));
    g.fillRoundedRectangle(bevel, 4.0f);
    g.setColour(Colours::white.withAlpha(0.10f));
    g.drawLine(bevel.getX() + 3.0f, bevel.getBottom() + 0.4f, bevel.getRight() - 3.0f, bevel.getBottom() + 0.4f, 0.8f);
    g.setColour(glass);
    g.fillRoundedRectangle(r, 3.0f);
    // A faint sheen fading from the top edge to the vertical middle, laid over the glass.
    ColourGradient sheen(Colours::white.withAlpha(0.05f), r.getTopLeft(), Colours::transparentWhite,
                         { r.getX(), r.getCentreY() }, false);
    g.setGradientFill(sheen);
    g.fillRoundedRectangle(r, 3.0f);
}

// A silkscreen rule with a title in its gap and short end ticks.
void drawTitleRule(Graphics& g, const String& title, float left, float right, float y,
                   float titleCentreX = -1.0f)
{
    const TextStyle style { kTitleCapUnits, palette::silk, 0.16f };
    // A negative titleCentreX, the default, centres the title on the span; the sequencer rule
    // passes its own centre.
    const float centre = titleCentreX < 0.0f ? (left + right) * 0.5f : titleCentreX;
    // The gap in the rule is the title's width plus 9 units on each side.
    const float half = fontForCap(style.capUnits, style.tracking).getStringWidthFloat(title) * 0.5f + 9.0f;
    g.setColour(palette::silkLine);
    constexpr float kLine = 1.5f, kTick = 6.0f;
    g.drawLine(left, y, centre - half, y, kLine);
    g.drawLine(centre + half, y, right, y, kLine);
    // End ticks start at the rule's top edge and drop 6 below it, so they join the line without a
    // notch.
    g.drawLine(left, y - kLine * 0.5f, left, y + kTick, kLine);
    g.drawLine(right, y - kLine * 0.5f, right, y + kTick, kLine);
    drawCentred(g, title, centre, y, style);
}

// A section frame of the parameter panel: rounded lines, title in the top edge.
void drawSectionBox(Graphics& g, const String& title, Rect r)
{
    const TextStyle style { kTitleCapUnits, palette::silk, 0.16f };
    // The outline's gap is the title width plus 10 units each side, cut from a band 20 units tall
    // centred on the top edge.
    const float half = fontForCap(style.capUnits, style.tracking).getStringWidthFloat(title) * 0.5f + 10.0f;
    const float cx = r.getCentreX();
    Path box;
    box.addRoundedRectangle(r, 8.0f);
    // Saving and restoring state limits the excluded region to the outline, so the title drawn
    // afterwards and all later drawing are not clipped.
    g.saveState();
    g.excludeClipRegion(Rect(cx - half, r.getY() - 10.0f, half * 2.0f, 20.0f).toNearestInt());
    g.setColour(palette::silkLine);
    g.strokePath(box, PathStrokeType(1.5f));
    g.restoreState();
    drawCentred(g, title, cx, r.getY(), style);
}

// VoiceControl stores these as ints with -1 for no icon, so the order must match those casts.
enum class Wave { saw, triangle, pulse, square };

// Each shape spans the rectangle: the saw has two teeth, the triangle one period starting and
// ending at mid-height, the pulse is high for 30 % of the width, the square for 50 %.
void drawWaveIcon(Graphics& g, Wave wave, Rect r, Colour colour)
{
    Path p;
    const float l = r.getX(), t = r.getY(), b = r.getBottom(), w = r.getWidth(), m = r.getCentreY();
    switch (wave)
    {
        case Wave::saw:
            p.startNewSubPath(l, b);
            p.lineTo(l + w * 0.5f, t);
            p.lineTo(l + w * 0.5f, b);
            p.lineTo(l + w, t);
            p.lineTo(l + w, b);
            break;
        case Wave::triangle:
            p.startNewSubPath(l, m);
            p.lineTo(l + w * 0.25f, t);
            p.lineTo(l + w * 0.75f, b);
            p.lineTo(l + w, m);
            break;
        case Wave::pulse:
            p.startNewSubPath(l, b);
            p.lineTo(l, t);
            p.lineTo(l + w * 0.3f, t);
            p.lineTo(l + w * 0.3f, b);
            p.lineTo(l + w, b);
            p.lineTo(l + w, t);
            break;
        case Wave::square:
            p.startNewSubPath(l, b);
            p.lineTo(l, t);
            p.lineTo(l + w * 0.5f, t);
            p.lineTo(l + w * 0.5f, b);
            p.lineTo(l + w, b);
            p.lineTo(l + w, t);
            break;
    }
    g.setColour(colour);
    // Square end caps let the vertical edges reach the top and bottom lines fully.
    g.strokePath(p, PathStrokeType(1.4f, PathStrokeType::mitered, PathStrokeType::square));
}

// ---------------------------------------------------------------------------
// Controls (one frame each)
// ---------------------------------------------------------------------------

// A square plastic key seen from slightly above: face, and below it the side
// that shrinks when the key is pressed.
void drawKey(Graphics& g, Rect frame, Colour face, bool pressed)
{
    // For a 64 x 60 frame the body is 59 wide and spans y 1 to 57, 56 high.
    const Rect body = frame.reduced(2.5f, 0.0f).withTrimmedTop(1.0f).withTrimmedBottom(3.0f);
    // Pressing moves the face down 2.5 and shortens the visible side from 5 to 2.5 by the same
    // amount, so the face keeps its height: at rest it spans y 1.6 to 52, pressed 4.1 to 54.5.
    const float travel = pressed ? 2.5f : 0.0f;
    const float side = pressed ? 2.5f : 5.0f;
    // Caps the corner at 4.5 units; only bodies shorter than 30 units get a smaller one.
    const float corner = juce::jmin(4.5f, body.getHeight() * 0.15f);

    // The shadow sits closer and tighter when pressed (0.8 down, 1.6 spread) than at rest (2.0
    // down, 3.0 spread).
    softShadow(g, body.withTrimmedTop(travel).translated(0.0f, pressed ? 0.8f : 2.0f), corner, pressed ? 1.6f : 3.0f, 0.7f);

    const Rect key = body.withTrimmedTop(travel);
    // The whole key is first filled with the darker side colour; only the strip below the face
    // stays visible once the face is drawn over it.
    ColourGradient sideShade(face.darker(0.9f), key.getTopLeft(), face.darker(0.55f), key.getBottomLeft(), false);
    g.setGradientFill(sideShade);
    g.fillRoundedRectangle(key, corner);

    // A pressed face is drawn slightly darker.
    const Colour top = pressed ? face.darker(0.12f) : face;
    const Rect faceRect = key.withTrimmedBottom(side).reduced(1.2f, 0.0f).withTrimmedTop(0.6f);
    ColourGradient faceShade(top.brighter(0.10f), faceRect.getTopLeft(), top.darker(0.12f),
                             faceRect.getBottomLeft(), false);
    g.setGradientFill(faceShade);
    g.fillRoundedRectangle(faceRect, corner - 0.8f);

    // A shallow dish catches light at its lower edge.
    ColourGradient dish(Colours::black.withAlpha(0.10f), faceRect.getCentre(), Colours::transparentBlack,
                        { faceRect.getCentreX(), faceRect.getBottom() }, true);
    g.setGradientFill(dish);
    g.fillRoundedRectangle(faceRect.reduced(3.0f), corner);

    // The top highlight is weaker when pressed and inset by the corner radius so it stays on the
    // straight part of the edge.
    g.setColour(Colours::white.withAlpha(pressed ? 0.22f : 0.45f));
    g.drawLine(faceRect.getX() + corner, faceRect.getY() + 0.6f, faceRect.getRight() - corner, faceRect.getY() + 0.6f, 0.9f);
    // A thin dark outline around the whole key separates it from the panel.
    g.setColour(Colours::black.withAlpha(0.65f));
    g.drawRoundedRectangle(key.reduced(0.3f), corner, 0.7f);
}

void drawLed(Graphics& g, Rect frame, bool lit)
{
    const Pt c = frame.getCentre();
    // Bezel 15 units across and lens 10.4; the rest of the 20-unit frame only holds the glow.
    constexpr float kBezelRadius = 7.5f, kLensRadius = 5.2f;

    if (lit)
    {
        // The glow fades to clear at the frame's edge and is drawn first, so bezel and lens cover
        // its centre.
        ColourGradient glow(palette::ledRed.withAlpha(0.55f), c, palette::ledRed.withAlpha(0.0f),
                            { c.x + frame.getWidth() * 0.5f, c.y }, true);
        g.setGradientFill(glow);
        g.fillEllipse(frame);
    }
    // Dark at the top and lighter at the bottom, so the lens seems set into the panel.
    ColourGradient bezel(Colour(0xff050505), { c.x, c.y - kBezelRadius }, Colour(0xff4a4a4c),
                         { c.x, c.y + kBezelRadius }, false);
    g.setGradientFill(bezel);
    g.fillEllipse(Rect(2 * kBezelRadius, 2 * kBezelRadius).withCentre(c));

    const Rect lens = Rect(2 * kLensRadius, 2 * kLensRadius).withCentre(c);
    if (lit)
    {
        // Lit lens: near-white centre, full LED red at 45 % of the radius, deep red at the edge.
        ColourGradient hot(Colour(0xffffd2c2), c, Colour(0xffd01a0e), { c.x + kLensRadius, c.y }, true);
        hot.addColour(0.45, palette::ledRed);
        g.setGradientFill(hot);
    }
    else
    {
        // Unlit lens: dull red, its gradient centre moved up and left.
        ColourGradient cold(Colour(0xff5c1710), { c.x - 1.5f, c.y - 1.5f }, Colour(0xff220605),
                            { c.x + kLensRadius, c.y + kLensRadius }, true);
        g.setGradientFill(cold);
    }
    g.fillEllipse(lens);
    // A small highlight up and left of centre, brighter when lit.
    g.setColour(Colours::white.withAlpha(lit ? 0.6f : 0.28f));
    g.fillEllipse(Rect(3.2f, 2.2f).withCentre({ c.x - 1.6f, c.y - 2.3f }));
}

// A black knob: static scale ticks, a skirt and a cap that turn together,
// with a white pointer line. Light from above stays put while it turns.
void drawKnob(Graphics& g, Rect frame, float position)
{
    // For a 72-unit frame: ticks from radius 30.6 to 34.92, skirt 26.64, cap 19.08.
    const float size = frame.getWidth();
    const Pt c = frame.getCentre();
    const float tickInner = size * 0.425f, tickOuter = size * 0.485f;
    const float skirtRadius = size * 0.37f, capRadius = size * 0.265f;
    // Position 0 to 1 maps to -135 to +135 degrees; 0.5 points straight up.
    const float angle = -kKnobSweepDegrees * 0.5f + kKnobSweepDegrees * position;

    g.setColour(palette::tick);
    // Eleven ticks 27 degrees apart cover the sweep; they and the light gradients below ignore the
    // angle, only the ridges and the pointer turn.
    constexpr int kTicks = 11;
    for (int i = 0; i < kTicks; ++i)
    {
        const float a = -kKnobSweepDegrees * 0.5f + kKnobSweepDegrees * (float) i / (float) (kTicks - 1);
        // The two end ticks start further in and are drawn thicker, marking the ends of travel.
        const bool end = i == 0 || i == kTicks - 1;
        const float inner = end ? tickInner - size * 0.02f : tickInner;
        g.drawLine(juce::Line<float>(onCircle(c, inner, a), onCircle(c, tickOuter, a)), size * (end ? 0.024f : 0.018f));
    }

    // The skirt's shadow is drawn first so the skirt covers its inner part.
    circularShadow(g, c, skirtRadius, size * 0.06f, 0.75f, size * 0.03f);

    ColourGradient skirt(Colour(0xff3c3c3f), { c.x, c.y - skirtRadius }, Colour(0xff0f0f10),
                         { c.x, c.y + skirtRadius }, false);
    g.setGradientFill(skirt);
    g.fillEllipse(Rect(2 * skirtRadius, 2 * skirtRadius).withCentre(c));
    g.setColour(Colours::black.withAlpha(0.8f));
    g.drawEllipse(Rect(2 * skirtRadius, 2 * skirtRadius).withCentre(c), size * 0.01f);
    // A rim highlight on the skirt's upper half only.
    ColourGradient rim(Colours::white.withAlpha(0.22f), { c.x, c.y - skirtRadius }, Colours::transparentWhite,
                       { c.x, c.y }, false);
    g.setGradientFill(rim);
    g.drawEllipse(Rect(2 * skirtRadius, 2 * skirtRadius).withCentre(c).reduced(size * 0.012f), size * 0.012f);

    // The cap's edge is ridged: fine lines around its rim.
    const Rect cap = Rect(2 * capRadius, 2 * capRadius).withCentre(c);
    // The cap's shadow falls onto the skirt.
    circularShadow(g, c, capRadius, size * 0.035f, 0.8f, size * 0.02f);
    ColourGradient capShade(Colour(0xff2c2c2f), { c.x, c.y - capRadius }, Colour(0xff060607),
                            { c.x, c.y + capRadius }, false);
    g.setGradientFill(capShade);
    g.fillEllipse(cap);
    g.setColour(Colours::white.withAlpha(0.07f));
    constexpr int kRidges = 48;
    // 48 ridges, 7.5 degrees apart, offset by the pointer angle so they turn with the cap.
    for (int i = 0; i < kRidges; ++i)
    {
        const float a = angle + 360.0f * (float) i / (float) kRidges;
        g.drawLine(juce::Line<float>(onCircle(c, capRadius * 0.86f, a), onCircle(c, capRadius * 0.99f, a)), size * 0.008f);
    }
    // Highlight from the cap's top fading out just below its centre; it does not turn.
    ColourGradient top(Colours::white.withAlpha(0.16f), { c.x, c.y - capRadius }, Colours::transparentWhite,
                       { c.x, c.y + capRadius * 0.2f }, false);
    g.setGradientFill(top);
    g.fillEllipse(cap.reduced(capRadius * 0.16f));
    g.setColour(Colours::white.withAlpha(0.16f));
    g.drawEllipse(cap.reduced(size * 0.004f), size * 0.008f);

    g.setColour(palette::pointer);
    // At least 1.6 units: 2.3 on the 72-unit knob, and the floor on the 40-unit knob, where 0.032
    // x 40 is only 1.28.
    const float pointerWidth = juce::jmax(1.6f, size * 0.032f);
    // The pointer runs from a quarter of the cap radius to just inside the skirt's edge.
    g.drawLine(juce::Line<float>(onCircle(c, capRadius * 0.25f, angle), onCircle(c, skirtRadius * 0.96f, angle)), pointerWidth);
}

// Seven segments, slightly slanted, behind red glass. Segment order a..g.
constexpr unsigned char kSegmentsOfHexDigit[16] = {
    0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, // 0..7
    0x7f, 0x6f, 0x77, 0x7c, 0x39, 0x5e, 0x79, 0x71  // 8, 9, A, b, C, d, E, F
};

// Segment s is bit s of kSegmentsOfHexDigit: 0 top, 1 upper right, 2 lower right, 3 bottom, 4
// lower left, 5 upper left, any other index the middle bar.
Path segmentPath(int segment, Rect digit)
{
    const float w = digit.getWidth(), h = digit.getHeight();
    // A 25-unit frame reduced by 4.5 each side leaves a digit 16 wide, so each segment is 2.72
    // thick.
    const float t = w * 0.17f; // stroke of a segment
    const float x0 = digit.getX(), y0 = digit.getY();
    // Each segment ends in a point and is shortened by the gap, so neighbours meet at angles with
    // a thin dark line between them.
    const float halfT = t * 0.5f, gap = t * 0.18f;
    auto horizontal = [&](float y)
    {
        Path p;
        p.startNewSubPath(x0 + halfT + gap, y);
        p.lineTo(x0 + t + gap, y - halfT);
        p.lineTo(x0 + w - t - gap, y - halfT);
        p.lineTo(x0 + w - halfT - gap, y);
        p.lineTo(x0 + w - t - gap, y + halfT);
        p.lineTo(x0 + t + gap, y + halfT);
        p.closeSubPath();
        return p;
    };
    auto vertical = [&](float x, float top, float bottom)
    {
        Path p;
        p.startNewSubPath(x, top + halfT + gap);
        p.lineTo(x + halfT, top + t + gap);
        p.lineTo(x + halfT, bottom - t - gap);
        p.lineTo(x, bottom - halfT - gap);
        p.lineTo(x - halfT, bottom - t - gap);
        p.lineTo(x - halfT, top + t + gap);
        p.closeSubPath();
        return p;
    };
    // Top and bottom bars are centred half a stroke inside the digit, so their outer edges touch
    // its border.
    const float top = y0 + halfT, middle = y0 + h * 0.5f, bottom = y0 + h - halfT;
    const float left = x0 + halfT, right = x0 + w - halfT;
    switch (segment)
    {
        case 0: return horizontal(top);
        case 1: return vertical(right, top, middle);
        case 2: return vertical(right, middle, bottom);
        case 3: return horizontal(bottom);
        case 4: return vertical(left, middle, bottom);
        case 5: return vertical(left, top, middle);
        default: return horizontal(middle);
    }
}

void drawDigit(Graphics& g, Rect frame, int value)
{
    g.setColour(palette::displayGlass);
    g.fillRect(frame);
    const Rect digit = frame.reduced(4.5f, 4.0f);
    // The shear moves each point left by 0.08 of its y; the translation adds back 0.08 of the
    // digit's centre y, so the middle bar stays in place and the top leans right.
    const auto slant = juce::AffineTransform::shear(-0.08f, 0.0f).translated(digit.getCentreY() * 0.08f, 0.0f);
    for (int s = 0; s < 7; ++s)
    {
        const Path segment = segmentPath(s, digit);
        // value indexes the 16-entry table, so it must be 0 to 15; the digit strip draws exactly
        // one frame per value.
        if ((kSegmentsOfHexDigit[value] >> s) & 1)
        {
            // A wide translucent stroke under the fill gives a lit segment its glow.
            g.setColour(palette::segmentLit.withAlpha(0.25f));
            g.strokePath(segment, PathStrokeType(2.4f, PathStrokeType::curved, PathStrokeType::rounded), slant);
            g.setColour(palette::segmentLit);
            g.fillPath(segment, slant);
        }
        else
        {
            // Unlit segments stay faintly visible behind the glass.
            g.setColour(palette::segmentDark);
            g.fillPath(segment, slant);
        }
    }
}

// A recessed square well for check boxes and the voice-mode selector.
void drawWell(Graphics& g, Rect r)
{
    // Dark outer edge, a floor in the field colour, and a silk line just inside the edge.
    g.setColour(Colours::black.withAlpha(0.6f));
    g.fillRoundedRectangle(r.reduced(0.5f), 3.5f);
    g.setColour(palette::field);
    g.fillRoundedRectangle(r.reduced(2.0f), 2.5f);
    g.setColour(palette::silkLine);
    g.drawRoundedRectangle(r.reduced(1.6f), 2.5f, 1.1f);
}

void drawCheckbox(Graphics& g, Rect frame, bool checked)
{
    drawWell(g, frame);
    if (! checked)
        return;
    const Rect r = frame.reduced(6.0f);
    Path tick;
    // The tick runs from the left middle down to 38 % across at the bottom, then up to the top
    // right.
    tick.startNewSubPath(r.getX(), r.getCentreY() + 0.5f);
    tick.lineTo(r.getX() + r.getWidth() * 0.38f, r.getBottom());
    tick.lineTo(r.getRight(), r.getY());
    g.setColour(palette::pointer);
    g.strokePath(tick, PathStrokeType(2.6f, PathStrokeType::mitered, PathStrokeType::rounded));
}

void drawPolybox(Graphics& g, Rect frame, int mode)
{
    // mode indexes this list, so only 0, 1 and 2 are valid; the selector strip draws one frame for
    // each.
    static const char* const kModeNames[] = { "MONO", "POLY", "LEG" };
    drawWell(g, frame);
    drawCentred(g, kModeNames[mode], frame.getCentreX(), frame.getCentreY(),
                { 8.5f, palette::silk, 0.04f }, frame.getWidth() - 6.0f);
}

// Graphite keys of the editor's own functions (header bar, stepping), with
// an optional indicator that lights when the function is on.
void drawDarkKey(Graphics& g, Rect frame, bool pressed, bool withIndicator, bool lit)
{
    drawKey(g, frame, palette::keyDark, pressed);
    if (! withIndicator)
        return;
    // Repeats drawKey's face offsets (1 at the top plus 2.5 travel; 3 at the bottom plus the 5 or
    // 2.5 side), so the window moves with the face; both must change together.
    const float faceTop = frame.getY() + 1.0f + (pressed ? 2.5f : 0.0f);
    const float faceBottom = frame.getBottom() - 3.0f - (pressed ? 2.5f : 5.0f);
    // A 12 x 5 window 10 units in from the left edge, centred on the face: for a 42-unit header
    // key at rest the face spans y+1 to y+34, centre y+17.5; pressed y+3.5 to y+36.5, centre y+20.
    const Rect window(frame.getX() + 10.0f, (faceTop + faceBottom) * 0.5f - 2.5f, 12.0f, 5.0f);
    g.setColour(Colours::black);
    g.fillRoundedRectangle(window.expanded(1.0f), 1.5f);
    // A lit window gets a red halo 2.5 units beyond it.
    if (lit)
    {
        g.setColour(palette::ledRed.withAlpha(0.35f));
        g.fillRoundedRectangle(window.expanded(2.5f), 3.0f);
    }
    g.setColour(lit ? palette::ledRed : Colour(0xff3b0c08));
    g.fillRoundedRectangle(window, 1.0f);
}

void drawHeaderKey(Graphics& g, Rect frame, const String& text, bool on)
{
    // One flag drives all three: an "on" key is drawn pressed, with its indicator lit and white
    // text.
    drawDarkKey(g, frame, on, true, on);
    const float faceTop = frame.getY() + 1.0f + (on ? 2.5f : 0.0f);
    const float faceBottom = frame.getBottom() - 3.0f - (on ? 2.5f : 5.0f);
    // Text centred 58 units in and narrowed to 60 stays within x 28 to 88 of the 96-unit key,
    // clear of the window at 10 to 22.
    drawCentred(g, text, frame.getX() + 58.0f, (faceTop + faceBottom) * 0.5f,
                { 10.0f, on ? Colours::white : palette::silk, 0.12f }, 60.0f);
}

void drawArrowKey(Graphics& g, Rect frame, bool pointsRight, bool pressed)
{
    drawDarkKey(g, frame, pressed, false, false);
    const float faceTop = frame.getY() + 1.0f + (pressed ? 2.5f : 0.0f);
    const float faceBottom = frame.getBottom() - 3.0f - (pressed ? 2.5f : 5.0f);
    const Pt c { frame.getCentreX(), (faceTop + faceBottom) * 0.5f };
    // The triangle is 13 tall and about 11.4 deep around the face centre, pointing right or left.
    const float s = 6.5f;
    Path triangle;
    if (pointsRight)
        triangle.addTriangle(c.x - s * 0.75f, c.y - s, c.x - s * 0.75f, c.y + s, c.x + s, c.y);
    else
        triangle.addTriangle(c.x + s * 0.75f, c.y - s, c.x + s * 0.75f, c.y + s, c.x - s, c.y);
    g.setColour(pressed ? Colours::white : palette::silk);
    g.fillPath(triangle);
}

// ---------------------------------------------------------------------------
// Panel surfaces
// ---------------------------------------------------------------------------
// Matte, faintly brushed metal: each pixel row gets slow random streaks plus
// fine grain. Only opaque pixels change.
void addGrain(juce::Image& image, juce::Rectangle<int> areaPx, float streakLevels, float grainLevels, int seed)
{
    // The area is clipped to the image first so every pixel pointer stays inside it.
    areaPx = areaPx.getIntersection(image.getBounds());
    juce::Image::BitmapData bits(image, juce::Image::BitmapData::readWrite);
    // Fixed seed: the same grain comes out on every run, so regenerated artwork only changes where
    // the drawing does.
    juce::Random random(seed);
    constexpr float kSmoothing = 0.015f;
    // streak is a one-pole low-pass of uniform noise in -0.5 to 0.5 (standard deviation about
    // 0.289); with smoothing k its deviation falls to 0.289 x sqrt(k / (2 - k)), about 0.025 for k
    // = 0.015, and streakScale brings it back to about 1, so streakLevels is the typical streak
    // size in colour levels.
    const float streakScale = 1.0f / (0.289f * std::sqrt(kSmoothing / (2.0f - kSmoothing)));
    for (int y = areaPx.getY(); y < areaPx.getBottom(); ++y)
    {
        // Each row starts from its own random offset, so neighbouring rows get different streaks.
        float streak = (random.nextFloat() - 0.5f) / streakScale;
        for (int x = areaPx.getX(); x < areaPx.getRight(); ++x)
        {
            // The filter advances on every pixel, also on those skipped below, so streak length
            // does not depend on which pixels are opaque.
            streak += ((random.nextFloat() - 0.5f) - streak) * kSmoothing;
            auto* pixel = reinterpret_cast<juce::PixelARGB*>(bits.getPixelPointer(x, y));
            // Pixels that are not fully opaque are left untouched.
            if (pixel->getAlpha() != 255)
                continue;
            // With the values renderPicture passes (1.8 and 3.5), a one-deviation streak shifts by
            // 1.8 levels and the grain adds up to plus or minus 1.75, rounded to a whole delta.
            const int delta = juce::roundToInt(streak * streakScale * streakLevels
                                               + (random.nextFloat() - 0.5f) * grainLevels);
            // The same delta goes to all three channels, so grain changes brightness and not hue;
            // each result is clamped to 0 to 255.
            auto shift = [delta](juce::uint8 v) { return (juce::uint8) juce::jlimit(0, 255, (int) v + delta); };
            pixel->setARGB(255, shift(pixel->getRed()), shift(pixel->getGreen()), shift(pixel->getBlue()));
        }
    }
}

void drawWoodCheek(Graphics& g, Rect r, int seed)
{
    g.saveState();
    // Everything is clipped to the cheek, so grain lines that overshoot its bottom and the fills
    // below stay inside it.
    g.reduceClipRegion(r.toNearestInt());
    // Dark at both edges, lighter between 35 % and 60 % across.
    ColourGradient base(Colour(0xff2e190d), r.getTopLeft(), Colour(0xff2e190d), r.getTopRight(), false);
    base.addColour(0.35, Colour(0xff5a3620));
    base.addColour(0.6, Colour(0xff4e2e1a));
    g.setGradientFill(base);
    g.fillRect(r);

    // Seeded per cheek: the two cheeks differ, yet each is the same on every run.
    juce::Random random(seed);
    // 70 grain lines, each a slow vertical sine wave with its own position, amplitude 0.4 to 2.2,
    // frequency, phase, and a sideways drift of up to 3 units over the height.
    for (int i = 0; i < 70; ++i)
    {
        const float x = r.getX() + random.nextFloat() * r.getWidth();
        const float amplitude = 0.4f + random.nextFloat() * 1.8f;
        const float frequency = 0.004f + random.nextFloat() * 0.012f;
        const float phase = random.nextFloat() * juce::MathConstants<float>::twoPi;
        const float drift = (random.nextFloat() - 0.5f) * 6.0f;
        Path grain;
        grain.startNewSubPath(x, r.getY());
        // Sampled every 6 units and run 8 past the bottom, so the line leaves the clip rather than
        // stopping short of the edge.
        for (float y = r.getY(); y <= r.getBottom() + 8.0f; y += 6.0f)
            grain.lineTo(x + amplitude * std::sin(y * frequency + phase) + drift * (y - r.getY()) / r.getHeight(), y);
        // About 70 % of the lines are dark and the rest light, each at an alpha from 0.12 to 0.37.
        const bool dark = random.nextFloat() < 0.7f;
        g.setColour((dark ? Colour(0xff160a04) : Colour(0xff8a5a36)).withAlpha(0.12f + random.nextFloat() * 0.25f));
        g.strokePath(grain, PathStrokeType(0.25f + random.nextFloat() * 0.9f));
    }
    // Rounded edges: darker toward both sides.
    ColourGradient edges(Colours::black.withAlpha(0.55f), r.getTopLeft(), Colours::black.withAlpha(0.55f), r.getTopRight(), false);
    // The darkening fades to nothing 18 % in from the left and starts again after 80 %.
    edges.addColour(0.18, Colours::transparentBlack);
    edges.addColour(0.8, Colours::transparentBlack);
    g.setGradientFill(edges);
    g.fillRect(r);
    g.restoreState();
}

// The parts of the panel every full-canvas picture shares: the base colours
// first (grain goes on top of them), then cheeks and header.
void drawPanelBase(Graphics& g, bool withLowerPanel)
{
    // renderPicture draws this before the grain, so these fills are grained.
    g.fillAll(palette::panel);
    g.setColour(palette::panelLower);
    if (withLowerPanel)
        g.fillRect(Rect(0.0f, kLowerPanelTopUnits, kCanvasWUnits, kCanvasHUnits - kLowerPanelTopUnits));
    g.setColour(palette::header);
    // The header strip spans the full width; the cheeks drawn later in drawPanelEdges cover its
    // ends.
    g.fillRect(Rect(0.0f, 0.0f, kCanvasWUnits, kHeaderBottomUnits));
}

void drawPanelEdges(Graphics& g, bool withLowerPanel)
{
    // Rules and seams run only between the cheeks.
    const float left = kCheekWUnits, right = kCanvasWUnits - kCheekWUnits;
    // The header is a separate black strip above the panel's top edge.
    g.setColour(Colours::white.withAlpha(0.10f));
    // renderPicture draws these edges after the grain, so the lines and the wood stay free of it.
    g.drawLine(left, kHeaderTopUnits, right, kHeaderTopUnits, 1.0f);
    g.setColour(Colours::black);
    g.fillRect(Rect(left, kHeaderBottomUnits - 1.0f, right - left, 2.0f));
    g.setColour(Colours::white.withAlpha(0.14f));
    g.drawLine(left, kHeaderBottomUnits + 1.5f, right, kHeaderBottomUnits + 1.5f, 1.0f);
    // Upper and lower panels meet in a shadowed seam.
    if (withLowerPanel)
    {
        // The upper and lower panels meet in a dark 2.5-unit band with a light line just below.
        g.setColour(Colours::black.withAlpha(0.8f));
        g.fillRect(Rect(left, kLowerPanelTopUnits - 2.0f, right - left, 2.5f));
        g.setColour(Colours::white.withAlpha(0.10f));
        g.drawLine(left, kLowerPanelTopUnits + 1.2f, right, kLowerPanelTopUnits + 1.2f, 1.0f);
    }

    // Seeds 7 and 11 give the two cheeks different grain.
    drawWoodCheek(g, Rect(0.0f, 0.0f, kCheekWUnits, kCanvasHUnits), 7);
    drawWoodCheek(g, Rect(right, 0.0f, kCheekWUnits, kCanvasHUnits), 11);
    // Dark 2-unit lines on the panel side of each cheek.
    g.setColour(Colours::black.withAlpha(0.7f));
    g.fillRect(Rect(left, 0.0f, 2.0f, kCanvasHUnits));
    g.fillRect(Rect(right - 2.0f, 0.0f, 2.0f, kCanvasHUnits));
}

// Header bar: name and maker, the preset fields, and the options button,
// which the editor draws only while hovered.
void drawHeaderBar(Graphics& g)
{
    // Vertical centre of the stripes, the name, and the preset label.
    const float centreY = 67.0f;
    // Three stripes and the name.
    const Colour stripes[] = { palette::stripeRed, palette::stripeOrange, palette::stripeAmber };
    // Stripes 40 x 5 at an 8-unit pitch: tops at 56, 64 and 72, so the group spans y 56 to 77.
    for (int i = 0; i < 3; ++i)
    {
        g.setColour(stripes[i]);
        g.fillRect(Rect(72.0f, centreY - 11.0f + 8.0f * (float) i, 40.0f, 5.0f));
    }
    drawText(g, "VELMORA", 124.0f, centreY, Justification::left, { 24.0f, palette::silk, 0.42f });

    // Two text fields, 48 and 384 wide, both from y 48 to 88.
    drawField(g, Rect(494.0f, 48.0f, 48.0f, 40.0f));
    drawField(g, Rect(594.0f, 48.0f, 384.0f, 40.0f));
    // The label is right-aligned at 436, left of the fields.
    drawText(g, "PRESET", 436.0f, centreY, Justification::right, { kSmallCapUnits, palette::silkDim, 0.14f });

    // The options key is drawn at rest with no indicator; its label is centred on the key's width
    // at y 64.
    const Rect options(986.0f, 46.0f, kHeaderKeyWUnits, kHeaderKeyHUnits);
    drawDarkKey(g, options, false, false, false);
    drawCentred(g, "OPTIONS", options.getCentreX(), 64.0f, { 10.0f, palette::silk, 0.12f });

    // Right-aligned at 1966, 42 units inside the right cheek.
    drawText(g, "QUENVALE", 1966.0f, 56.0f, Justification::right, { 15.0f, palette::silk, 0.5f });
    drawText(g, "SIX-TRACK POLYPHONIC SYNTHESIZER", 1966.0f, 82.0f, Justification::right,
             { kSmallCapUnits, palette::silkDim, 0.22f });
}

// ---------------------------------------------------------------------------
// back.jpg: front panel and parameter panel
// ---------------------------------------------------------------------------
constexpr float kTrackButtonX = 112.0f, kButtonPitch = 88.0f;

// Turns a control's left edge into its centre: a key at 248 is centred at 280, a knob at 146 at
// 182.
float keyCentreX(float keyX) { return keyX + kKeyWUnits * 0.5f; }
float knobCentreX(float knobX) { return knobX + kKnobUnits * 0.5f; }

void drawFrontPanelLeft(Graphics& g)
{
    // The x span shared by the left-hand rules.
    const float left = 104.0f, right = 620.0f;
    drawTitleRule(g, "TRACK SELECT", left, right, 186.0f);
    for (int i = 0; i < 6; ++i)
    {
        // The six track keys sit at 112 + 88 i; each number is placed 42 right of its key's left
        // edge, at y 222.
        const float keyX = kTrackButtonX + kButtonPitch * (float) i;
        drawText(g, String(i + 1), keyX + 42.0f, 222.0f, Justification::centred, { 14.0f, palette::silk, 0.0f });
    }

    // The title centres over the sequencer's controls, RECORD to SPEED.
    const float recordLeft = 248.0f, speedRight = 498.0f + kKnobUnits;
    // The title centres on 409, halfway between RECORD's left edge (248) and SPEED's right edge
    // (570), not on the rule's span from 104 to 620.
    drawTitleRule(g, "SEQUENCER", left, right, 322.0f, (recordLeft + speedRight) * 0.5f);
    // All five sequencer labels share this row.
    constexpr float kLabelRowY = 438.0f;
    drawCentred(g, "VOLUME", knobCentreX(146.0f), kLabelRowY);
    drawCentred(g, "RECORD", keyCentreX(248.0f), kLabelRowY);
    drawCentred(g, "CLICK", keyCentreX(330.0f), kLabelRowY);
    drawCentred(g, "SYNC", keyCentreX(412.0f), kLabelRowY);
    drawCentred(g, "SPEED", knobCentreX(498.0f), kLabelRowY);

    drawTitleRule(g, "MODE", left, right, 460.0f);
    // Mode labels go under the same six key positions as the track keys, narrowed to 86 units if
    // needed.
    static const char* const kModes[] = { "SEQ A", "SEQ B", "ARP UP/DN", "ARP ASSIGN", "STACK A", "STACK B" };
    for (int i = 0; i < 6; ++i)
        drawCentred(g, kModes[i], keyCentreX(kTrackButtonX + kButtonPitch * (float) i), 572.0f, {}, 86.0f);
}

void drawFrontPanelRight(Graphics& g)
{
    drawTitleRule(g, "DISPLAY", 1286.0f, 1540.0f, 186.0f);
    // The two-digit display: glass the digit frames continue seamlessly.
    const Rect display(1360.0f, 240.0f, 50.0f, 32.0f);
    // A black rounded plate 7 and 6 units beyond the 50 x 32 display, a grey outline, and glass 2
    // units beyond the two 25-unit digit frames.
    g.setColour(Colours::black);
    g.fillRoundedRectangle(display.expanded(7.0f, 6.0f), 4.0f);
    g.setColour(Colour(0xff2c2c2e));
    g.drawRoundedRectangle(display.expanded(7.0f, 6.0f), 4.0f, 1.2f);
    g.setColour(palette::displayGlass);
    g.fillRect(display.expanded(2.0f));

    // Labels under the three keys at 1276, 1364 and 1452, at y 290.
    static const char* const kDisplayModes[] = { "PROGRAM", "PARAMETER", "VALUE" };
    for (int i = 0; i < 3; ++i)
        drawCentred(g, kDisplayModes[i], keyCentreX(1276.0f + kButtonPitch * (float) i), 290.0f,
                    { 10.0f, palette::silk, kTracking }, 86.0f);
    drawText(g, "VALUE", 1346.0f, 428.0f, Justification::right, {});
    drawCentred(g, "STORE", keyCentreX(1364.0f), 572.0f);

    drawTitleRule(g, "DATA ENTRY", 1584.0f, 1824.0f, 186.0f);
    for (int d = 0; d <= 9; ++d)
    {
        // 1 to 9 fill three rows of three in order and 0 sits in a fourth row under the middle
        // column: d = 5 gives row 1, column 1, a key at (1672, 322), labelled 12 above its top at
        // 310.
        const int row = d == 0 ? 3 : (d - 1) / 3, column = d == 0 ? 1 : (d - 1) % 3;
        const float keyX = 1584.0f + kButtonPitch * (float) column, keyY = 234.0f + kButtonPitch * (float) row;
        drawCentred(g, String(d), keyCentreX(keyX), keyY - 12.0f, { 13.0f, palette::silk, 0.0f });
    }

    // A vertical rule from y 176 to 614 sets off the global knob column.
    g.setColour(palette::silkLine);
    g.drawLine(1846.0f, 176.0f, 1846.0f, 614.0f, 1.5f);
    static const char* const kGlobal[] = { "MASTER TUNE", "PITCH BEND", "WHEEL TO LFO", "MASTER VOLUME" };
    static const float kGlobalKnobY[] = { 180.0f, 292.0f, 404.0f, 512.0f };
    // Each global label sits 86 below its knob's top, 14 below the 72-unit knob, narrowed to 136.
    for (int i = 0; i < 4; ++i)
        drawCentred(g, kGlobal[i], knobCentreX(1874.0f), kGlobalKnobY[i] + 86.0f, {}, 136.0f);
}

void drawCentralWindow(Graphics& g)
{
    // The black bezel reaches 3 units beyond kCentralArea, so the param and config pictures,
    // rendered for exactly that area, sit inside it.
    const Rect bezel = kCentralArea.expanded(3.0f);
    g.setColour(Colours::black);
    g.fillRect(bezel);
    g.setColour(Colours::white.withAlpha(0.12f));
    g.drawLine(bezel.getX(), bezel.getBottom() + 0.5f, bezel.getRight(), bezel.getBottom() + 0.5f, 1.0f);
}

struct VoiceControl
{
    const char* label;
    bool isKnob;
    float x, y; // the control's top-left in the layout (knob or key)
    // Index into Wave for keys that show a waveform icon; -1 means none.
    int wave = -1;
};

// The parameter panel's knobs and keys (the LEDs sit 10 right, 22 above a key).
const VoiceControl kVoiceControls[] = {
    { "GLIDE", true, 122, 756 }, { "LFO", false, 212, 766 }, { "COARSE", true, 282, 756 },
    { "FINE", true, 378, 756 }, { "SAW", false, 472, 766, (int) Wave::saw },
    { "TRI", false, 544, 766, (int) Wave::triangle }, { "PULSE", false, 616, 766, (int) Wave::pulse },
    { "PW", true, 690, 756 },
    { "AMOUNT", true, 122, 884 }, { "INV", false, 212, 894 }, { "ATTACK", true, 282, 884 },
    { "DECAY", true, 378, 884 }, { "SUSTAIN", true, 474, 884 }, { "RELEASE", true, 570, 884 },
    { "LFO>PW", false, 700, 894 },
    { "RATE", true, 842, 756 }, { "TRI", false, 936, 766, (int) Wave::triangle },
    { "AMOUNT", true, 842, 884 }, { "SQUARE", false, 936, 894, (int) Wave::square },
    { "OSC/NOISE", true, 1058, 756 }, { "CUTOFF", true, 1154, 756 }, { "RESO", true, 1250, 756 },
    { "LFO", false, 1356, 766 }, { "KEY TRACK", true, 1442, 756 }, { "OSC MOD", true, 1538, 756 },
    { "ENV AMT", true, 1058, 884 }, { "INV", false, 1164, 894 }, { "ATTACK", true, 1250, 884 },
    { "DECAY", true, 1346, 884 }, { "SUSTAIN", true, 1442, 884 }, { "RELEASE", true, 1538, 884 },
    { "ATTACK", true, 1682, 756 }, { "DECAY", true, 1778, 756 }, { "VOLUME", true, 1874, 756 },
    { "SUSTAIN", true, 1682, 884 }, { "RELEASE", true, 1778, 884 }, { "VELOCITY", true, 1874, 884 },
};

// Section-box rows: upper y 722 to 850, lower 862 to 986; the LFO and AMPLIFIER boxes span both.
constexpr float kUpperRowTopUnits = 722.0f, kUpperRowBottomUnits = 850.0f;
constexpr float kLowerRowTopUnits = 862.0f, kLowerRowBottomUnits = 986.0f;

void drawParameterPanel(Graphics& g)
{
    // Fixed row: track and program stepping, link, resolution, voice mode, messages.
    constexpr float kRowY = 674.0f;
    // Fields are 32 high from y 658, centred on the row's 674; this first one uses display glass.
    drawField(g, Rect(292.0f, 658.0f, 32.0f, 32.0f), palette::displayGlass);
    drawText(g, "TRACK", 228.0f, kRowY, Justification::right, {});
    drawField(g, Rect(568.0f, 658.0f, 38.0f, 32.0f));
    drawField(g, Rect(658.0f, 658.0f, 284.0f, 32.0f));
    drawText(g, "PROGRAM", 508.0f, kRowY, Justification::right, {});
    drawText(g, "LINK", 998.0f, kRowY, Justification::left, {});
    drawField(g, Rect(1318.0f, 658.0f, 104.0f, 32.0f));
    drawText(g, "RESOLUTION", 1308.0f, kRowY, Justification::right, {});
    drawField(g, Rect(1526.0f, 658.0f, 104.0f, 32.0f));
    drawText(g, "VOICE MODE", 1516.0f, kRowY, Justification::right, {});
    drawField(g, Rect(1658.0f, 658.0f, 302.0f, 32.0f));

    drawSectionBox(g, "OSCILLATOR", Rect(106.0f, kUpperRowTopUnits, 664.0f, kUpperRowBottomUnits - kUpperRowTopUnits));
    drawSectionBox(g, "OSC ENVELOPE", Rect(106.0f, kLowerRowTopUnits, 664.0f, kLowerRowBottomUnits - kLowerRowTopUnits));
    drawSectionBox(g, "LFO", Rect(818.0f, kUpperRowTopUnits, 194.0f, kLowerRowBottomUnits - kUpperRowTopUnits));
    drawSectionBox(g, "MIXER / FILTER", Rect(1040.0f, kUpperRowTopUnits, 586.0f, kUpperRowBottomUnits - kUpperRowTopUnits));
    drawSectionBox(g, "FILTER ENVELOPE", Rect(1040.0f, kLowerRowTopUnits, 586.0f, kLowerRowBottomUnits - kLowerRowTopUnits));
    drawSectionBox(g, "AMPLIFIER", Rect(1664.0f, kUpperRowTopUnits, 298.0f, kLowerRowBottomUnits - kUpperRowTopUnits));

    for (const auto& control : kVoiceControls)
    {
        // Upper-row entries sit at y 756 or 766 and lower-row ones at 884 or 894, so 800 separates
        // them.
        const bool upperRow = control.y < 800.0f;
        const float labelY = upperRow ? 838.0f : 970.0f;
        const float centreX = control.isKnob ? knobCentreX(control.x) : keyCentreX(control.x);
        // Labels are narrowed to 92 units so neighbours 96 apart do not touch.
        drawCentred(g, control.label, centreX, labelY, {}, 92.0f);
        // The icon is 22 x 11, from 36 to 58 units right of the key's left edge and 17 above its
        // top.
        if (control.wave >= 0)
            drawWaveIcon(g, (Wave) control.wave, Rect(control.x + 36.0f, control.y - 17.0f, 22.0f, 11.0f), palette::silk);
    }
}

// main draws all of this after the grain and the panel edges, so none of it is grained.
void drawBackPicture(Graphics& g)
{
    drawHeaderBar(g);
    drawCentralWindow(g);
    drawFrontPanelLeft(g);
    drawFrontPanelRight(g);
    drawParameterPanel(g);
}

// ---------------------------------------------------------------------------
// The central pictures (drawn in canvas coordinates, shifted into place)
// ---------------------------------------------------------------------------
void drawInsetBase(Graphics& g)
{
    // renderPicture's area for the inset pictures is kCentralArea itself, so this fill covers the
    // whole image and every pixel gets grain.
    g.setColour(palette::inset);
    g.fillRect(kCentralArea);
}

void drawInsetFrame(Graphics& g)
{
    g.setColour(palette::silkLine);
    g.drawRoundedRectangle(kCentralArea.reduced(6.0f), 6.0f, 1.5f);
}

// param.png: the voice as a block diagram; every block names its parameters
// with the numbers the front panel's PARAMETER display mode selects.
struct ParamEntry
{
    int number;
    const char* name;
};

struct Block
{
    const char* title;
    Rect area; // in picture coordinates (0..640, 0..460)
    // Drawn in list order, one row each.
    std::vector<ParamEntry> entries;
};

constexpr float kBlockTitleHUnits = 22.0f, kEntryPitchUnits = 18.0f;

// Title band plus 18 per entry plus 10: nine entries give 22 + 162 + 10 = 194, one entry gives 50.
Rect blockArea(float x, float y, float w, size_t entries)
{
    return { x, y, w, kBlockTitleHUnits + kEntryPitchUnits * (float) entries + 10.0f };
}

void drawBlock(Graphics& g, const Block& block)
{
    const Rect r = block.area;
    g.setColour(palette::inset.darker(0.4f));
    g.fillRoundedRectangle(r, 5.0f);
    Path band;
    // Only the two top corners are rounded, so the band sits flush on the block body.
    band.addRoundedRectangle(r.getX(), r.getY(), r.getWidth(), kBlockTitleHUnits, 5.0f, 5.0f, true, true, false, false);
    g.setColour(palette::keyFace);
    g.fillPath(band);
    // Dark title text on the key-face band, narrowed to the block's width minus 8.
    drawCentred(g, block.title, r.getCentreX(), r.getY() + kBlockTitleHUnits * 0.5f,
                { 10.0f, Colour(0xff141414), 0.14f }, r.getWidth() - 8.0f);
    // The outline comes after the band so it borders both.
    g.setColour(palette::silkLine);
    g.drawRoundedRectangle(r, 5.0f, 1.3f);

    // The first entry is centred 5 below the band plus half a pitch, 36 below the block's top.
    float y = r.getY() + kBlockTitleHUnits + 5.0f + kEntryPitchUnits * 0.5f;
    for (const auto& entry : block.entries)
    {
        // Numbers are padded to two digits: 3 becomes "03".
        drawText(g, String(entry.number).paddedLeft('0', 2), r.getX() + 9.0f, y, Justification::left,
                 { 10.0f, palette::number, 0.06f });
        // Names start 35 in and are narrowed to end 7 before the right edge.
        drawText(g, entry.name, r.getX() + 35.0f, y, Justification::left, { 10.0f, palette::silk, 0.06f },
                 r.getRight() - r.getX() - 42.0f);
        y += kEntryPitchUnits;
    }
}

void drawFlowArrow(Graphics& g, const Path& line, bool dashed, Colour colour)
{
    g.setColour(colour);
    // Dashed lines are 5 on, 4 off and 1.4 thick, filled as an outline path; solid lines are
    // stroked 2.2 thick.
    if (dashed)
    {
        const float dashes[] = { 5.0f, 4.0f };
        Path dashedLine;
        PathStrokeType(1.4f).createDashedStroke(dashedLine, line, dashes, 2);
        g.fillPath(dashedLine);
    }
    else
    {
        g.strokePath(line, PathStrokeType(2.2f));
    }
    // Arrow head at the line's end, pointing along its last segment.
    juce::Path::Iterator it(line);
    Pt previous, last;
    while (it.next())
    {
        previous = last;
        last = { it.x1, it.y1 };
    }
    // The jmax floor avoids dividing by zero when the last two points coincide.
    const auto direction = (last - previous) / juce::jmax(0.001f, last.getDistanceFrom(previous));
    const Pt normal { -direction.y, direction.x };
    // The head is 8 long and 8 wide at its base, with its tip on the line's end.
    const float length = 8.0f, half = 4.0f;
    Path head;
    head.addTriangle(last, last - direction * length + normal * half, last - direction * length - normal * half);
    g.fillPath(head);
}

// The first point starts the path and each next one adds a straight segment; an empty list gives
// an empty path.
Path polyline(std::initializer_list<Pt> points)
{
    Path p;
    bool first = true;
    for (auto point : points)
    {
        if (first)
            p.startNewSubPath(point);
        else
            p.lineTo(point);
        first = false;
    }
    return p;
}

void drawParamPicture(Graphics& g)
{
    // Added on top of renderPicture's shift by minus this origin, so block coordinates run 0 to
    // 640 and 0 to 460; drawConfigPicture has no such shift and uses canvas coordinates.
    g.addTransform(juce::AffineTransform::translation(kCentralArea.getX(), kCentralArea.getY()));

    drawText(g, "VOICE PARAMETERS", 20.0f, 24.0f, Justification::left, { 13.0f, palette::silk, 0.2f });
    drawText(g, "PARAMETER NUMBER", 620.0f, 24.0f, Justification::right, { kSmallCapUnits, palette::number, 0.14f });

    // Upper blocks start at y 54 (the mixer 30 lower), lower ones at 272, in four columns.
    constexpr float kTop = 54.0f, kLowerTop = 272.0f;
    constexpr float kOscX = 16.0f, kOscW = 150.0f;
    constexpr float kMixX = 188.0f, kMixW = 104.0f;
    constexpr float kFilterX = 314.0f, kFilterW = 152.0f;
    constexpr float kAmpX = 488.0f, kAmpW = 118.0f;

    const Block osc { "OSCILLATOR", {}, { { 0, "COARSE" }, { 1, "FINE" }, { 2, "GLIDE" }, { 3, "LFO>OSC" },
                                         { 10, "SAWTOOTH" }, { 11, "TRIANGLE" }, { 12, "PULSE" },
                                         { 13, "PULSE WIDTH" }, { 14, "LFO>PW" } } };
    const Block mixer { "MIXER", {}, { { 18, "OSC/NOISE" } } };
    const Block filter { "FILTER", {}, { { 19, "CUTOFF" }, { 20, "RESONANCE" }, { 27, "LFO>FILTER" },
                                         { 28, "KEY TRACK" }, { 29, "OSC MOD" } } };
    const Block amp { "AMPLIFIER", {}, { { 34, "VOLUME" }, { 36, "VELOCITY" }, { 35, "VOICE MODE" } } };
    const Block oscEnv { "OSC ENVELOPE", {}, { { 4, "AMOUNT" }, { 5, "INVERT" }, { 6, "ATTACK" },
                                               { 7, "DECAY" }, { 8, "SUSTAIN" }, { 9, "RELEASE" } } };
    const Block lfo { "LFO", {}, { { 15, "RATE" }, { 16, "AMOUNT" }, { 17, "SHAPE" } } };
    const Block filterEnv { "FILTER ENV", {}, { { 21, "AMOUNT" }, { 22, "INVERT" }, { 23, "ATTACK" },
                                                { 24, "DECAY" }, { 25, "SUSTAIN" }, { 26, "RELEASE" } } };
    const Block ampEnv { "AMP ENVELOPE", {}, { { 30, "ATTACK" }, { 31, "DECAY" }, { 32, "SUSTAIN" },
                                               { 33, "RELEASE" } } };

    // Copies a block and sizes its area from its entry count.
    auto placed = [](Block b, float x, float y, float w) { b.area = blockArea(x, y, w, b.entries.size()); return b; };
    // Order matters: blocks[0], [2] and [3] are read below as oscillator, filter and amplifier.
    const Block blocks[] = {
        placed(osc, kOscX, kTop, kOscW),
        placed(mixer, kMixX, kTop + 30.0f, kMixW),
        placed(filter, kFilterX, kTop, kFilterW),
        placed(amp, kAmpX, kTop, kAmpW),
        placed(oscEnv, kOscX, kLowerTop, kOscW),
        placed(lfo, kMixX, kLowerTop, kMixW),
        placed(filterEnv, kFilterX, kLowerTop, kFilterW),
        placed(ampEnv, kAmpX, kLowerTop, kAmpW),
    };

    // Audio path through the upper row, modulation up from the lower row.
    const float audioY = kTop + 30.0f + kBlockTitleHUnits + 14.0f;
    const Colour audio = palette::silk, modulation = palette::silkDim;
    // audioY = 54 + 30 + 22 + 14 = 120, the centre of the mixer's single entry row (84 + 22 + 5 +
    // 9), so the audio line crosses every column at that height.
    drawFlowArrow(g, polyline({ { kOscX + kOscW, audioY }, { kMixX, audioY } }), false, audio);
    drawFlowArrow(g, polyline({ { kMixX + kMixW, audioY }, { kFilterX, audioY } }), false, audio);
    drawFlowArrow(g, polyline({ { kFilterX + kFilterW, audioY }, { kAmpX, audioY } }), false, audio);
    // The last arrow leaves the amplifier at 606 and ends at 632, 8 short of the picture's right
    // edge.
    drawFlowArrow(g, polyline({ { kAmpX + kAmpW, audioY }, { 632.0f, audioY } }), false, audio);
    // OUT is centred at 619, between the amplifier's edge and the arrow's end, 13 above the line.
    drawCentred(g, "OUT", (kAmpX + kAmpW + 632.0f) * 0.5f, audioY - 13.0f, { 8.0f, audio, 0.06f });
    const float noiseX = kMixX + kMixW * 0.5f;
    drawText(g, "NOISE", noiseX, kTop + 2.0f, Justification::centred, { kSmallCapUnits, audio, 0.14f });
    // The noise arrow runs from y 64 down to the mixer's top at 84.
    drawFlowArrow(g, polyline({ { noiseX, kTop + 10.0f }, { noiseX, kTop + 30.0f } }), false, audio);

    // With 9, 5 and 3 entries these bottoms are 248, 176 and 140.
    const float oscBottom = blocks[0].area.getBottom();
    const float filterBottom = blocks[2].area.getBottom();
    const float ampBottom = blocks[3].area.getBottom();
    // Modulation arrows rise from each lower block's top at 272 to the bottom of the block above
    // it.
    drawFlowArrow(g, polyline({ { kOscX + kOscW * 0.5f, kLowerTop }, { kOscX + kOscW * 0.5f, oscBottom } }), false, modulation);
    drawFlowArrow(g, polyline({ { kFilterX + 40.0f, kLowerTop }, { kFilterX + 40.0f, filterBottom } }), false, modulation);
    drawFlowArrow(g, polyline({ { kAmpX + kAmpW * 0.5f, kLowerTop }, { kAmpX + kAmpW * 0.5f, ampBottom } }), false, modulation);
    // busY = 248 - 28 = 220: the dashed LFO line rises at x 240 to y 220, then runs left to the
    // oscillator's right edge at 166.
    const float lfoX = kMixX + kMixW * 0.5f, busY = oscBottom - 28.0f;
    drawFlowArrow(g, polyline({ { lfoX, kLowerTop }, { lfoX, busY }, { kOscX + kOscW, busY } }), true, modulation);
    // A second dashed branch starts at the same bus point, runs right to x 424 and up to the
    // filter's bottom at 176.
    drawFlowArrow(g, polyline({ { lfoX, busY }, { kFilterX + 110.0f, busY }, { kFilterX + 110.0f, filterBottom } }), true, modulation);

    // Blocks are drawn after the arrows, so any part of a line under a block is covered.
    for (const auto& block : blocks)
        drawBlock(g, block);

    // Legend.
    constexpr float kLegendY = 434.0f;
    // The audio sample is a bare line; the two modulation samples get heads from drawFlowArrow.
    g.setColour(audio);
    g.drawLine(20.0f, kLegendY, 48.0f, kLegendY, 2.2f);
    drawText(g, "AUDIO", 56.0f, kLegendY, Justification::left, { kSmallCapUnits, palette::silk, 0.14f });
    drawFlowArrow(g, polyline({ { 130.0f, kLegendY }, { 158.0f, kLegendY } }), false, modulation);
    drawText(g, "ENVELOPE", 166.0f, kLegendY, Justification::left, { kSmallCapUnits, palette::silk, 0.14f });
    drawFlowArrow(g, polyline({ { 262.0f, kLegendY }, { 290.0f, kLegendY } }), true, modulation);
    drawText(g, "LFO", 298.0f, kLegendY, Justification::left, { kSmallCapUnits, palette::silk, 0.14f });
    drawText(g, "PARAMETER > 2 DIGITS > VALUE", 620.0f, kLegendY, Justification::right, { kSmallCapUnits, palette::silkDim, 0.14f });
}

// config.png: the track settings table behind the configuration controls.
// Row t's controls hang from y = 340 + 48 t: text fields end at y, knobs
// start 36 above it.
constexpr float kConfigFirstRowY = 340.0f, kConfigRowPitch = 48.0f;

void drawConfigPicture(Graphics& g)
{
    // Everything here is in canvas coordinates inside the 632 to 1272 span of kCentralArea.
    drawText(g, "TRACK SETTINGS", 652.0f, 192.0f, Justification::left, { 13.0f, palette::silk, 0.2f });
    drawCentred(g, "RESET", keyCentreX(1108.0f), 194.0f);
    drawText(g, "TEMPLATE", 790.0f, 228.0f, Justification::right, {});
    drawField(g, Rect(800.0f, 212.0f, 248.0f, 32.0f));

    const TextStyle heading { 10.0f, palette::silk, 0.12f };
    drawText(g, "PROGRAM", 802.0f, 254.0f, Justification::left, heading);
    drawText(g, "TUNE / TRANSP", 1102.0f, 254.0f, Justification::right, heading);
    drawText(g, "LINK PROGRAMS", 862.0f, 278.0f, Justification::left, heading);
    drawCentred(g, "CH", 692.0f, 288.0f, heading);
    drawCentred(g, "MODE", 737.0f, 288.0f, heading);
    drawCentred(g, "CYC", 770.0f, 288.0f, heading);
    drawCentred(g, "VOL", 1132.0f, 288.0f, heading);
    drawCentred(g, "PAN", 1180.0f, 288.0f, heading);
    // The TUN/TRP toggle writes its own text; a frame marks it as a switch.
    g.setColour(palette::silkDim);
    g.drawRoundedRectangle(Rect(1064.0f, 276.0f, 40.0f, 24.0f), 4.0f, 1.0f);

    // Row lines at y 340, 388, 436, 484, 532 and 580.
    for (int t = 0; t < 6; ++t)
    {
        const float y = kConfigFirstRowY + kConfigRowPitch * (float) t;
        // Tracks 1, 3 and 5 get a faint band from 40 above y to 8 below.
        if (t % 2 == 0)
        {
            g.setColour(Colours::white.withAlpha(0.035f));
            g.fillRoundedRectangle(Rect(646.0f, y - 40.0f, 566.0f, kConfigRowPitch), 4.0f);
        }
        // The track number is centred 16 above y, level with the middle of its 32-unit fields.
        drawCentred(g, String(t + 1), 658.0f, y - 16.0f, { 13.0f, palette::silk, 0.0f });
        // Channel field from x 674 to 710 and program field from 802 to 1046, both ending at y.
        drawField(g, Rect(674.0f, y - 32.0f, 36.0f, 32.0f));
        drawField(g, Rect(802.0f, y - 32.0f, 244.0f, 32.0f));
        // A faint divider 38 units into the program field.
        g.setColour(Colours::white.withAlpha(0.12f));
        g.drawLine(840.0f, y - 28.0f, 840.0f, y - 4.0f, 1.0f);
    }

    // A key to the abbreviated column headings, below the last row at 580.
    drawText(g, "CH  MIDI CHANNEL      MODE  MONO / POLY / LEGATO      CYC  CYCLE", 652.0f, 606.0f,
             Justification::left, { kSmallCapUnits, palette::silkDim, 0.12f });
}

// ---------------------------------------------------------------------------
// browser.png: the full-window browser panel
// ---------------------------------------------------------------------------
constexpr float kListRowPitchUnits = 34.0f, kListRowHUnits = 32.0f;
// Twenty rows at a 34-unit pitch, 32 high with 2-unit gaps, spanning y 296 to 976.
constexpr int kListRows = 20;
constexpr float kListTopUnits = 296.0f;

void drawScrollTrack(Graphics& g, Rect r)
{
    g.setColour(palette::field);
    g.fillRoundedRectangle(r, 3.0f);
    g.setColour(palette::silkLine.withAlpha(0.5f));
    g.drawRoundedRectangle(r, 3.0f, 1.0f);
    const Pt up { r.getCentreX(), r.getY() + 14.0f }, down { r.getCentreX(), r.getBottom() - 14.0f };
    Path arrows;
    arrows.addTriangle(up.x - 6.0f, up.y + 3.5f, up.x + 6.0f, up.y + 3.5f, up.x, up.y - 4.0f);
    arrows.addTriangle(down.x - 6.0f, down.y - 3.5f, down.x + 6.0f, down.y - 3.5f, down.x, down.y + 4.0f);
    g.setColour(palette::silk);
    g.fillPath(arrows);
    g.setColour(palette::silkLine.withAlpha(0.4f));
    g.drawLine(r.getX() + 3.0f, r.getY() + 28.0f, r.getRight() - 3.0f, r.getY() + 28.0f, 1.0f);
    g.drawLine(r.getX() + 3.0f, r.getBottom() - 28.0f, r.getRight() - 3.0f, r.getBottom() - 28.0f, 1.0f);
}

void drawListColumn(Graphics& g, float x, float width)
{
    for (int row = 0; row < kListRows; ++row)
    {
        const Rect cell(x, kListTopUnits + kListRowPitchUnits * (float) row, width, kListRowHUnits);
        // Alternating stripes, even rows slightly darker.
        g.setColour(row % 2 == 0 ? Colour(0xff0d0d0f) : Colour(0xff111113));
        g.fillRect(cell);
    }
}

void drawBrowserPicture(Graphics& g)
{
    drawHeaderBar(g);

    drawTitleRule(g, "SOURCE", 116.0f, 610.0f, 136.0f);
    drawCentred(g, "INTERNAL", keyCentreX(128.0f), 250.0f, {}, 84.0f);
    drawCentred(g, "FILE", keyCentreX(216.0f), 250.0f);
    drawField(g, Rect(290.0f, 182.0f, 320.0f, 32.0f));
    drawText(g, "BANK, PRESET OR SYSEX FILE", 450.0f, 250.0f, Justification::centred,
             { kSmallCapUnits, palette::silkDim, 0.14f });

    drawTitleRule(g, "TRACK", 700.0f, 844.0f, 136.0f);
    drawField(g, Rect(760.0f, 184.0f, 32.0f, 32.0f), palette::displayGlass);
    drawTitleRule(g, "PROGRAM", 862.0f, 1296.0f, 136.0f);
    drawField(g, Rect(916.0f, 182.0f, 38.0f, 32.0f));
    drawField(g, Rect(1006.0f, 182.0f, 284.0f, 32.0f));
    drawCentred(g, "LINK", 1350.0f, 250.0f);

    drawTitleRule(g, "PROGRAM MEMORY", 1414.0f, 1690.0f, 136.0f);
    drawCentred(g, "STORE PRG", keyCentreX(1420.0f), 250.0f, {}, 96.0f);
    drawCentred(g, "STORE ALL", keyCentreX(1620.0f), 250.0f, {}, 96.0f);
    drawTitleRule(g, "SYSEX FILE", 1782.0f, 1938.0f, 136.0f);
    drawCentred(g, "SAVE PRG", keyCentreX(1788.0f), 250.0f, {}, 78.0f);
    drawCentred(g, "SAVE BANK", keyCentreX(1868.0f), 250.0f, {}, 78.0f);

    // The lists: a well per list, one stripe per row.
    constexpr float kListBottom = kListTopUnits + kListRowPitchUnits * kListRows;
    drawTitleRule(g, "PRESETS", 110.0f, 616.0f, 278.0f);
    drawTitleRule(g, "PROGRAMS", 682.0f, 1946.0f, 278.0f);
    // The wells reach from y 290 to 4 units below the last row, at 980.
    const Rect presetWell(110.0f, 290.0f, 506.0f, kListBottom - 290.0f + 4.0f);
    const Rect programWell(682.0f, 290.0f, 1264.0f, kListBottom - 290.0f + 4.0f);
    for (auto well : { presetWell, programWell })
    {
        g.setColour(Colours::black);
        g.fillRoundedRectangle(well, 5.0f);
        g.setColour(Colours::white.withAlpha(0.10f));
        g.drawLine(well.getX() + 4.0f, well.getBottom() + 0.6f, well.getRight() - 4.0f, well.getBottom() + 0.6f, 1.0f);
    }
    // The preset column spans 116 to 568, leaving room for its scroll track at 582 to 610 inside
    // the well ending at 616.
    drawListColumn(g, 116.0f, 452.0f);
    // Three program columns 396 wide end at 1900; their scroll track at 1912 to 1940 sits inside
    // the well ending at 1946.
    for (float x : { 688.0f, 1096.0f, 1504.0f })
        drawListColumn(g, x, 396.0f);
    drawScrollTrack(g, Rect(582.0f, kListTopUnits, 28.0f, kListBottom - kListTopUnits - 2.0f));
    drawScrollTrack(g, Rect(1912.0f, kListTopUnits, 28.0f, kListBottom - kListTopUnits - 2.0f));
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------
struct Strip
{
    const char* fileName;
    // Frames are stacked top to bottom in one image.
    int frames;
    float frameWUnits, frameHUnits;
    // Called with the frame's rectangle at the origin in units and the frame index.
    std::function<void(Graphics&, Rect, int)> drawFrame;
};

juce::Image renderStrip(const Strip& strip)
{
    // A knob frame is 144 pixels, so the 65-frame knob strip is 144 x 9360; a button strip is 128
    // x 240.
    const int framePx = juce::roundToInt(strip.frameHUnits * kPixelsPerUnit);
    juce::Image image(juce::Image::ARGB, juce::roundToInt(strip.frameWUnits * kPixelsPerUnit),
                      framePx * strip.frames, true);
    Graphics g(image);
    g.setImageResamplingQuality(Graphics::highResamplingQuality);
    for (int i = 0; i < strip.frames; ++i)
    {
        // Each frame is clipped to its own pixels and drawn at the origin.
        g.saveState();
        // The clip is in pixels, one frame band per pass.
        g.reduceClipRegion(0, framePx * i, image.getWidth(), framePx);
        // Scaling comes first and the shift after, so the shift of framePx * i is in pixels.
        g.addTransform(juce::AffineTransform::scale(kPixelsPerUnit).translated(0.0f, (float) (framePx * i)));
        strip.drawFrame(g, Rect(strip.frameWUnits, strip.frameHUnits), i);
        // Restoring drops this frame's clip and transform so they do not build up over the loop.
        g.restoreState();
    }
    return image;
}

// A full picture: the base drawn first, grain laid over it, then the rest.
juce::Image renderPicture(Rect areaUnits, const std::function<void(Graphics&)>& base,
                          const std::function<void(Graphics&)>& rest, int seed)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(areaUnits.getWidth() * kPixelsPerUnit),
                      juce::roundToInt(areaUnits.getHeight() * kPixelsPerUnit), true);
    // A canvas point maps to ((x - area.x) x 2, (y - area.y) x 2); for kCentralArea, (632, 168)
    // lands at pixel (0, 0) and the image is 1280 x 920.
    const auto toImage = juce::AffineTransform::translation(-areaUnits.getX(), -areaUnits.getY()).scaled(kPixelsPerUnit);
    {
        // The first context is destroyed at the end of its block before addGrain edits pixels
        // directly; a fresh context then draws the rest over the grain.
        Graphics g(image);
        g.addTransform(toImage);
        base(g);
    }
    // Grain covers the whole image but touches only opaque pixels.
    addGrain(image, image.getBounds(), 1.8f, 3.5f, seed);
    {
        Graphics g(image);
        g.addTransform(toImage);
        rest(g);
    }
    return image;
}

bool writeImage(const juce::Image& image, const juce::File& file)
{
    // Deleted first so the new image replaces the old file rather than being appended to it by
    // FileOutputStream.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (! out.openedOk())
        return false;
    // The format follows the extension: ".jpg" gives JPEG, anything else PNG; JPEG has no alpha,
    // so it suits only the fully opaque back picture.
    if (file.hasFileExtension("jpg"))
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality(0.94f);
        return jpeg.writeImageToStream(image, out);
    }
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out);
}

bool loadFont(const juce::File& file)
{
    juce::MemoryBlock data;
    // An unreadable or empty file fails here.
    if (! file.loadFileAsData(data) || data.getSize() == 0)
        return false;
    gTypeface = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    if (gTypeface == nullptr)
        return false;
    // Measured once; fontForCap uses the ratio for every label.
    gCapHeightPerFontHeight = measureCapHeightPerFontHeight();
    // A ratio of 0.3 or less is refused: at 0.3 a 12-unit cap would already ask for a 40-unit
    // font.
    return gCapHeightPerFontHeight > 0.3f;
}

// ---------------------------------------------------------------------------
// The application icon: the header's three stripes, large, on a dark rounded
// square like the panel. One list of shapes is both painted into the PNGs and
// written out as the SVG, so the two cannot drift apart.
// ---------------------------------------------------------------------------
constexpr float kIconUnits = 256.0f;
// Every size is painted from the same 256-unit shapes: 16 px at a scale of 1/16, 256 px at 1.
constexpr int kIconSizesPx[] = { 16, 32, 48, 64, 128, 256 };

struct IconShape
{
    Rect area;            // in icon units, kIconUnits across
    // Also written as the SVG's rx.
    float cornerUnits;    // 0 for a plain rectangle
    Colour colour;
};

std::vector<IconShape> iconShapes()
{
    // The square's and the stripes' edges lie on multiples of 16 units, whole
    // pixels at every size written, so even the 16-pixel icon stays sharp.
    // That grid makes the stripes twice as tall as their gaps (the header's
    // logo has 5 to 3).
    const Rect square(16.0f, 16.0f, 224.0f, 224.0f);
    // The inner square shrinks by the rim and its corner by the same amount, so the lighter band
    // is an even 6 units all round.
    constexpr float kCorner = 40.0f, kRim = 6.0f;
    // Stripes 160 x 32 from x 48 at y 64, 112 and 160; at 16 px their edges fall on whole pixels:
    // x 3 to 13, y 4 to 6, 7 to 9 and 10 to 12.
    constexpr float kStripeLeft = 48.0f, kStripeTop = 64.0f, kStripeW = 160.0f, kStripeH = 32.0f;
    constexpr float kStripePitch = 48.0f, kStripeCorner = 3.0f;
    std::vector<IconShape> shapes = {
        // A lighter rim keeps the dark square visible on dark desktops.
        { square, kCorner, Colour(0xff4a4a4e) },
        { square.reduced(kRim), kCorner - kRim, palette::panel },
    };
    const Colour stripes[] = { palette::stripeRed, palette::stripeOrange, palette::stripeAmber };
    for (int i = 0; i < 3; ++i)
        shapes.push_back({ Rect(kStripeLeft, kStripeTop + kStripePitch * (float) i, kStripeW, kStripeH),
                           kStripeCorner, stripes[i] });
    // List order is drawing order: rim, inner square, then the stripes on top.
    return shapes;
}

juce::Image renderIcon(int sizePx)
{
    juce::Image image(juce::Image::ARGB, sizePx, sizePx, true);
    Graphics g(image);
    // Scales icon units to pixels, 0.1875 for the 48-pixel icon.
    g.addTransform(juce::AffineTransform::scale((float) sizePx / kIconUnits));
    for (const auto& shape : iconShapes())
    {
        g.setColour(shape.colour);
        g.fillRoundedRectangle(shape.area, shape.cornerUnits);
    }
    return image;
}

std::string iconSvg()
{
    std::ostringstream svg;
    svg.imbue(std::locale::classic()); // decimal points, whatever the locale
    const int size = juce::roundToInt(kIconUnits);
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << size << "\" height=\"" << size
        << "\" viewBox=\"0 0 " << size << ' ' << size << "\">\n";
    for (const auto& shape : iconShapes())
    {
        // One rect per shape in list order, so later shapes paint over earlier ones as in
        // renderIcon.
        svg << "  <rect x=\"" << shape.area.getX() << "\" y=\"" << shape.area.getY() << "\" width=\""
            << shape.area.getWidth() << "\" height=\"" << shape.area.getHeight() << '"';
        // rx is written only for rounded shapes.
        if (shape.cornerUnits > 0.0f)
            svg << " rx=\"" << shape.cornerUnits << '"';
        // toDisplayString(false) gives six hex digits without alpha, lowercased here.
        svg << " fill=\"#" << shape.colour.toDisplayString(false).toLowerCase().toStdString() << '"';
        // Alpha goes into a separate attribute, written only for colours that are not opaque.
        if (! shape.colour.isOpaque())
            svg << " fill-opacity=\"" << shape.colour.getFloatAlpha() << '"';
        svg << "/>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

int writeIcons(const juce::File& outDir)
{
    if (! outDir.createDirectory())
    {
        std::cerr << "velmora_make_artwork: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }
    bool ok = true;
    // A failed file is reported and the loop goes on, so one run lists every file it could not
    // write; the result is 1 if any failed.
    for (int sizePx : kIconSizesPx)
    {
        const auto name = "velmora-" + String(sizePx) + ".png";
        if (! writeImage(renderIcon(sizePx), outDir.getChildFile(name)))
        {
            std::cerr << "velmora_make_artwork: cannot write " << name << "\n";
            ok = false;
        }
    }
    // Written as plain text with "\n" line ends and no byte-order mark.
    if (! outDir.getChildFile("velmora.svg").replaceWithText(iconSvg(), false, false, "\n"))
    {
        std::cerr << "velmora_make_artwork: cannot write velmora.svg\n";
        ok = false;
    }
    return ok ? 0 : 1;
}
} // namespace

int main(int argc, char* argv[])
{
    // Valid forms: "--icons <folder>" with exactly two arguments, or "<folder>" with an optional
    // font file; "--icons" alone has argc 2 and gets the usage text and exit code 2.
    const bool icons = argc > 1 && std::strcmp(argv[1], "--icons") == 0;
    if (argc < 2 || argc > 3 || (icons && argc != 3))
    {
        std::cerr << "usage: velmora_make_artwork <output folder> [Roboto-Regular.ttf]\n"
                     "       velmora_make_artwork --icons <output folder>\n";
        return 2;
    }
    // Relative arguments are taken from the working folder.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (icons)
    {
        // The icons hold no text, so this path skips loading the font.
        const int result = writeIcons(cwd.getChildFile(juce::String::fromUTF8(argv[2])));
        // Frees the objects the library registered for deletion at shutdown before returning.
        juce::DeletedAtShutdown::deleteAll();
        return result;
    }
    const auto outDir = cwd.getChildFile(juce::String::fromUTF8(argv[1]));
    const auto fontFile = cwd.getChildFile(juce::String::fromUTF8(argc > 2 ? argv[2] : kDefaultFontFile));
    // Every label depends on gTypeface and the measured ratio, so without the font nothing is
    // written.
    if (! loadFont(fontFile))
    {
        std::cerr << "velmora_make_artwork: cannot load the font " << fontFile.getFullPathName() << "\n";
        return 1;
    }
    if (! outDir.createDirectory())
    {
        std::cerr << "velmora_make_artwork: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    // Two-frame strips: frame 0 at rest, frame 1 pressed or on.
    auto key = [](Colour face) { return [face](Graphics& g, Rect r, int i) { drawKey(g, r, face, i == 1); }; };
    auto headerKey = [](const char* text) { return [text](Graphics& g, Rect r, int i) { drawHeaderKey(g, r, text, i == 1); }; };
    // Shared by both knob strips; drawKnob scales to the frame width.
    auto knob = [](Graphics& g, Rect r, int i) { drawKnob(g, r, (float) i / (float) (kKnobFrames - 1)); };

    const std::vector<Strip> strips = {
        { "button.png", 2, kKeyWUnits, kKeyHUnits, key(palette::keyFace) },
        { "button_red.png", 2, kKeyWUnits, kKeyHUnits, key(palette::keyRed) },
        { "button_config.png", 2, kHeaderKeyWUnits, kHeaderKeyHUnits, headerKey("CONFIG") },
        { "button_browse.png", 2, kHeaderKeyWUnits, kHeaderKeyHUnits, headerKey("BROWSE") },
        { "learn.png", 2, kHeaderKeyWUnits, kHeaderKeyHUnits, headerKey("LEARN") },
        { "unlearn.png", 2, kHeaderKeyWUnits, kHeaderKeyHUnits, headerKey("UNLEARN") },
        { "checkbox.png", 2, kCheckboxUnits, kCheckboxUnits, [](Graphics& g, Rect r, int i) { drawCheckbox(g, r, i == 1); } },
        { "polybox.png", 3, kPolyboxWUnits, kPolyboxHUnits, [](Graphics& g, Rect r, int i) { drawPolybox(g, r, i); } },
        { "knob.png", kKnobFrames, kKnobUnits, kKnobUnits, knob },
        { "knob_small.png", kKnobFrames, kSmallKnobUnits, kSmallKnobUnits, knob },
        { "led.png", 2, kLedUnits, kLedUnits, [](Graphics& g, Rect r, int i) { drawLed(g, r, i == 1); } },
        { "prev.png", 2, kArrowKeyUnits, kArrowKeyUnits, [](Graphics& g, Rect r, int i) { drawArrowKey(g, r, false, i == 1); } },
        { "next.png", 2, kArrowKeyUnits, kArrowKeyUnits, [](Graphics& g, Rect r, int i) { drawArrowKey(g, r, true, i == 1); } },
        { "digits.png", 16, kDigitWUnits, kDigitHUnits, [](Graphics& g, Rect r, int i) { drawDigit(g, r, i); } },
    };

    bool ok = true;
    // Reports a failed file and keeps going, so the remaining images are still written.
    auto write = [&](const juce::Image& image, const char* name)
    {
        if (! writeImage(image, outDir.getChildFile(name)))
        {
            std::cerr << "velmora_make_artwork: cannot write " << name << "\n";
            ok = false;
        }
    };
    for (const auto& strip : strips)
        write(renderStrip(strip), strip.fileName);

    const Rect canvas(kCanvasWUnits, kCanvasHUnits);
    // Each picture has its own grain seed, 1 to 4, so the grain differs between pictures but
    // repeats on every run; only back.jpg draws the lower panel.
    write(renderPicture(canvas, [](Graphics& g) { drawPanelBase(g, true); },
                        [](Graphics& g) { drawPanelEdges(g, true); drawBackPicture(g); }, 1), "back.jpg");
    write(renderPicture(canvas, [](Graphics& g) { drawPanelBase(g, false); },
                        [](Graphics& g) { drawPanelEdges(g, false); drawBrowserPicture(g); }, 2), "browser.png");
    // The two inset pictures cover kCentralArea only, 1280 x 920 pixels each.
    write(renderPicture(kCentralArea, drawInsetBase, [](Graphics& g) { drawInsetFrame(g); drawParamPicture(g); }, 3), "param.png");
    write(renderPicture(kCentralArea, drawInsetBase, [](Graphics& g) { drawInsetFrame(g); drawConfigPicture(g); }, 4), "config.png");

    juce::DeletedAtShutdown::deleteAll();
    // Exit code 1 if any file could not be written, 0 otherwise.
    return ok ? 0 : 1;
}
