// The editor's layout: every control at its place on the 2048 x 1024 design
// canvas, attached in drawing order (a control attached later lies above and
// gets the mouse first), tagged where the instrument looks it up.

#include "editor/velmora.controls.h"
#include "editor/velmora_editor.h"
#include "instrument/velmora.h"

using namespace velmora_editor;

namespace
{
// Spacing between neighbouring buttons, LEDs and keypad keys; the track buttons, for example, sit
// at x 112, 200, 288 and onward.
constexpr float kPitch = 88.0f;     // front-panel buttons
constexpr int kMessageLineTag = 309;
// The track rows' program controls take consecutive tags from this value, one per track.
constexpr int kProgramDisplayTag = 313;

// Turns edge coordinates into JUCE's origin-plus-size form: box(1658, 658, 1960, 690) gives x
// 1658, y 658, width 302, height 32.
juce::Rectangle<float> box(float left, float top, float right, float bottom)
{
    return { left, top, right - left, bottom - top };
}

// A voice parameter's control: position k of the table below.
struct VoiceControl
{
    // Index within one voice's parameters; Velmora::voiceParam combines it with a track number to
    // give the full parameter index.
    int k;
    // Picks the control class and its artwork in the loop that builds the voice controls.
    enum Kind { kKnob, kSwitch, kDropDown } kind;
    // Canvas position of the control; for a drop-down it is the top-left corner of a 104 by 32
    // box.
    float x, y;
};

// The whole table is laid out once per track, so an entry added here adds one control to every
// track, in this order.
const VoiceControl kVoiceControls[] = {
    { Voice::kVoiceMode, VoiceControl::kDropDown, 1526, 658 },
    { Voice::kGlide, VoiceControl::kKnob, 122, 756 },
    { Voice::kLfoToOsc, VoiceControl::kSwitch, 222, 744 },
    { Voice::kCoarse, VoiceControl::kKnob, 282, 756 },
    { Voice::kFine, VoiceControl::kKnob, 378, 756 },
    { Voice::kSawtooth, VoiceControl::kSwitch, 482, 744 },
    { Voice::kTriangle, VoiceControl::kSwitch, 554, 744 },
    { Voice::kPulse, VoiceControl::kSwitch, 626, 744 },
    { Voice::kPulseWidth, VoiceControl::kKnob, 690, 756 },
    { Voice::kOscEnvAmount, VoiceControl::kKnob, 122, 884 },
    { Voice::kOscEnvInvert, VoiceControl::kSwitch, 222, 872 },
    { Voice::kOscEnvAttack, VoiceControl::kKnob, 282, 884 },
    { Voice::kOscEnvDecay, VoiceControl::kKnob, 378, 884 },
    { Voice::kOscEnvSustain, VoiceControl::kKnob, 474, 884 },
    { Voice::kOscEnvRelease, VoiceControl::kKnob, 570, 884 },
    { Voice::kLfoToPw, VoiceControl::kSwitch, 710, 872 },
    { Voice::kLfoFrequency, VoiceControl::kKnob, 842, 756 },
    { Voice::kLfoAmount, VoiceControl::kKnob, 842, 884 },
    { Voice::kNoiseMix, VoiceControl::kKnob, 1058, 756 },
    { Voice::kCutoff, VoiceControl::kKnob, 1154, 756 },
    { Voice::kResonance, VoiceControl::kKnob, 1250, 756 },
    { Voice::kLfoToFilter, VoiceControl::kSwitch, 1366, 744 },
    { Voice::kKeyTrack, VoiceControl::kKnob, 1442, 756 },
    { Voice::kOscModAmount, VoiceControl::kKnob, 1538, 756 },
    { Voice::kFilterEnvAmount, VoiceControl::kKnob, 1058, 884 },
    { Voice::kFilterEnvInvert, VoiceControl::kSwitch, 1174, 872 },
    { Voice::kFilterEnvAttack, VoiceControl::kKnob, 1250, 884 },
    { Voice::kFilterEnvDecay, VoiceControl::kKnob, 1346, 884 },
    { Voice::kFilterEnvSustain, VoiceControl::kKnob, 1442, 884 },
    { Voice::kFilterEnvRelease, VoiceControl::kKnob, 1538, 884 },
    { Voice::kAmpEnvAttack, VoiceControl::kKnob, 1682, 756 },
    { Voice::kAmpEnvDecay, VoiceControl::kKnob, 1778, 756 },
    { Voice::kVoiceVolume, VoiceControl::kKnob, 1874, 756 },
    { Voice::kAmpEnvSustain, VoiceControl::kKnob, 1682, 884 },
    { Voice::kAmpEnvRelease, VoiceControl::kKnob, 1778, 884 },
    { Voice::kAmpVelocity, VoiceControl::kKnob, 1874, 884 },
};
} // namespace

// Gives the control to the canvas for drawing and to the controls list for ownership, and files it
// under its tag so the instrument can find it. A negative tag keeps it out of that lookup. The
// reference is taken before the move: moving the unique_ptr leaves the object in place, so the
// returned reference stays valid as long as the list holds it.
template <typename Control>
Control& VelmoraEditor::attach(std::unique_ptr<Control> control, int tag)
{
    Control& added = *control;
    // The control is shown as it is added, which fixes its place in the stacking order: each later
    // call lies above it.
    canvas.addAndMakeVisible(added);
    if (tag >= 0)
        tagged.emplace(tag, &added);
    controls.push_back(std::move(control));
    return added;
}

// The order of calls here is the stacking order. Moving a block changes which controls cover
// which, and which control takes a click where they overlap.
void VelmoraEditor::layout()
{
    // Each control gets the editor, which gives it access to the bitmap, font and edit calls.
    auto& e = *this;
    attach(std::make_unique<IQVBitmapControl>(e, 0.0f, 0.0f, "back.jpg", -1));
    attach(std::make_unique<IQVSizeContextControl>(e));

    // Kept so that ShowMessage can write status text into this line.
    messageLine = &attach(std::make_unique<IQVTextControl>(e, box(1658, 658, 1960, 690)), kMessageLineTag);

    // Front panel, left section.
    for (int i = 0; i < Velmora::kNumTracks; ++i)
        attach(std::make_unique<IQVLED>(e, 122 + kPitch * i, 212, kLedTrack1 - i), -(kLedTrack1 - i));
    // Each button sits 10 units left of its LED and 22 units below it. For track 0 the LED is at x
    // 122 and the button at 112; for track 1 they are at 210 and 200. The ids count down from the
    // track-1 id.
    for (int i = 0; i < Velmora::kNumTracks; ++i)
        attach(std::make_unique<IQVUtilityKick>(e, 112 + kPitch * i, 234, kBtnTrack1 - i, "button.png"),
               -(kBtnTrack1 - i));
    // A negated id as the tag keeps the control out of the tag lookup whenever the id itself is
    // positive.
    attach(std::make_unique<IQVKnobControl>(e, 146, 356, "knob.png", kKnobVolume, false), -kKnobVolume);
    attach(std::make_unique<IQVLED>(e, 258, 344, kLedRecord));
    attach(std::make_unique<IQVLED>(e, 340, 344, kLedClick));
    // The sync LED and its button (below) are both bound directly to the instrument's kSyncToHost
    // parameter, not to an editor-only id.
    attach(std::make_unique<IQVLED>(e, 422, 344, Velmora::kSyncToHost));
    attach(std::make_unique<IQVUtilityKick>(e, 248, 366, kBtnRecord, "button_red.png"), -kBtnRecord);
    attach(std::make_unique<IQVUtilityKick>(e, 330, 366, kBtnClick, "button.png"), -kBtnClick);
    attach(std::make_unique<IQVUtilityKick>(e, 412, 366, Velmora::kSyncToHost, "button.png"));
    attach(std::make_unique<IQVKnobControl>(e, 498, 356, "knob.png", Velmora::kSpeed, true));
    for (int i = 0; i < Velmora::kNumTracks; ++i)
        attach(std::make_unique<IQVLED>(e, 122 + kPitch * i, 476, kLedSeqA - i));
    for (int i = 0; i < Velmora::kNumTracks; ++i)
        attach(std::make_unique<IQVUtilityKick>(e, 112 + kPitch * i, 498, kBtnSeqA - i, "button.png"));

    // Front panel, right section.
    attach(std::make_unique<IQVNumberDisplay>(e, box(1360, 240, 1410, 272), kDisplayLED), -kDisplayLED);
    // Three LED and button pairs at the usual 88-unit pitch, with ids counting down from the
    // program display mode.
    for (int i = 0; i < 3; ++i)
        attach(std::make_unique<IQVLED>(e, 1286 + kPitch * i, 300, kLedDisplayPrg - i));
    for (int i = 0; i < 3; ++i)
        attach(std::make_unique<IQVUtilityKick>(e, 1276 + kPitch * i, 322, kBtnDisplayPrg - i, "button.png"));
    attach(std::make_unique<IQVKnobControl>(e, 1354, 392, "knob.png", kKnobValue, false), -kKnobValue);
    attach(std::make_unique<IQVLED>(e, 1374, 476, kLedStore));
    attach(std::make_unique<IQVUtilityKick>(e, 1364, 498, kBtnStore, "button.png"), -kBtnStore);
    // Keys 1 to 9 form a 3 by 3 grid. For key 5, column (4 % 3) = 1 and row 4 / 3 = 1, which gives
    // x 1672 and y 322. Key ids count down from kBtnStore.
    for (int d = 1; d <= 9; ++d)
        attach(std::make_unique<IQVUtilityKick>(e, 1584 + kPitch * ((d - 1) % 3), 234 + kPitch * ((d - 1) / 3),
                                                kBtnStore - d, "button.png"));
    // The zero key goes under the grid's middle column: x 1672 matches column 1, and y 498 is one
    // pitch below row 2 at 410.
    attach(std::make_unique<IQVUtilityKick>(e, 1672, 498, kBtnDigit0, "button.png"));
    // The four knobs are spaced unevenly and bound to consecutive parameters starting at
    // kMasterTune.
    const float globalY[] = { 180, 292, 404, 512 };
    for (int i = 0; i < 4; ++i)
        attach(std::make_unique<IQVKnobControl>(e, 1874, globalY[i], "knob.png", Velmora::kMasterTune + i, true));

    // Central area and configuration panel.
    attach(std::make_unique<IQVBitmapControl>(e, 632, 168, "config.png", kPanelConfig), -kPanelConfig);
    // The parameter panel shares the configuration panel's spot and, attached later, lies above
    // it.
    attach(std::make_unique<IQVBitmapControl>(e, 632, 168, "param.png", kPanelParams), -kPanelParams);
    attach(std::make_unique<IQVDropDown>(e, box(800, 212, 1048, 244), kConfigTemplate), -kConfigTemplate);
    attach(std::make_unique<IQVUtilityKick>(e, 1108, 206, kBtnResetTrackSettings, "button.png"),
           -kBtnResetTrackSettings);
    attach(std::make_unique<IQVSwitchControl>(e, 830, 266, "checkbox.png", Velmora::kLinkPrograms, 2),
           Velmora::kLinkPrograms);
    attach(std::make_unique<IQVTextToggle>(e, box(1066, 277, 1102, 299), kTuneTransposeToggle),
           -kTuneTransposeToggle);
    // Each track row lies 48 units below the previous one: track 2 gets y 436, so its channel
    // drop-down spans 404 to 436 vertically.
    for (int t = 0; t < Velmora::kNumTracks; ++t)
    {
        const float y = 340.0f + 48.0f * t;
        const int channel = Velmora::trackParam(t, Velmora::kTrackChannel);
        attach(std::make_unique<IQVDropDown>(e, box(674, y - 32, 710, y), channel), channel);
        const int mode = Velmora::trackParam(t, Velmora::kTrackMode);
        attach(std::make_unique<IQVSwitchControl>(e, 720, y - 30, "polybox.png", mode, 3), mode);
        attach(std::make_unique<IQVSwitchControl>(e, 758, y - 30, "checkbox.png", kTrackCycle1 - t, 2),
               -(kTrackCycle1 - t));
        attach(std::make_unique<IQVPrgControl>(e, box(802, y - 32, 840, y), box(838, y - 32, 1046, y), t, false),
               kProgramDisplayTag + t);
        // The tune and transpose knobs share one position. The transpose knob, attached second,
        // lies above the tune knob.
        for (const int k : { Velmora::kTrackTune, Velmora::kTrackTranspose })
        {
            const int index = Velmora::trackParam(t, k);
            attach(std::make_unique<IQVKnobControl>(e, 1064, y - 36, "knob_small.png", index, false), index);
        }
        const int volume = Velmora::trackParam(t, Velmora::kTrackVolume);
        attach(std::make_unique<IQVKnobControl>(e, 1112, y - 36, "knob_small.png", volume, false), volume);
        const int panorama = Velmora::trackParam(t, Velmora::kTrackPanorama);
        attach(std::make_unique<IQVKnobControl>(e, 1160, y - 36, "knob_small.png", panorama, false), panorama);
    }

    // Parameter knob panel, fixed controls.
    attach(std::make_unique<IQVNumberDisplay>(e, box(296, 658, 320, 690), kDisplayTrack));
    attach(std::make_unique<IQVUtilityKick>(e, 238, 652, kBtnTrackDown, "prev.png"));
    attach(std::make_unique<IQVUtilityKick>(e, 330, 652, kBtnTrackUp, "next.png"));
    attach(std::make_unique<IQVPrgControl>(e, box(568, 658, 606, 690), box(658, 658, 942, 690), -1, true));
    attach(std::make_unique<IQVUtilityKick>(e, 518, 652, kBtnPrgDown, "prev.png"));
    attach(std::make_unique<IQVUtilityKick>(e, 610, 652, kBtnPrgUp, "next.png"));
    attach(std::make_unique<IQVSwitchControl>(e, 966, 660, "checkbox.png", Velmora::kLinkPrograms, 2));
    attach(std::make_unique<IQVDropDown>(e, box(1318, 658, 1422, 690), Velmora::kParamResolution),
           Velmora::kParamResolution);
    // Each button sits 10 units left of, and 22 below, its voice switch in kVoiceControls.
    // kLfoToOsc's switch is at 222, 744, so its button goes at 212, 766.
    const struct
    {
        float x, y;
        int id;
    } panelButtons[] = { { 212, 766, kBtnLfoToOsc },  { 472, 766, kBtnOscSawtooth }, { 544, 766, kBtnOscTriangle },
                         { 616, 766, kBtnOscPulse },  { 212, 894, kBtnOscEnvInvert }, { 700, 894, kBtnLfoToPW } };
    for (const auto& b : panelButtons)
        attach(std::make_unique<IQVUtilityKick>(e, b.x, b.y, b.id, "button.png"));
    // The LFO shape LEDs and buttons keep the same 10 and 22 unit offsets from each other.
    attach(std::make_unique<IQVLED>(e, 946, 744, kLedLfoShapeTri));
    attach(std::make_unique<IQVUtilityKick>(e, 936, 766, kBtnLfoShapeTri, "button.png"));
    attach(std::make_unique<IQVLED>(e, 946, 872, kLedLfoShapeRect));
    attach(std::make_unique<IQVUtilityKick>(e, 936, 894, kBtnLfoShapeRect, "button.png"));
    attach(std::make_unique<IQVUtilityKick>(e, 1356, 766, kBtnLfoToFilter, "button.png"));
    attach(std::make_unique<IQVUtilityKick>(e, 1164, 894, kBtnFilterEnvInvert, "button.png"));

    // The six tracks' voice controls, stacked on the same places.
    for (int t = 0; t < Velmora::kNumTracks; ++t)
        for (const VoiceControl& c : kVoiceControls)
        {
            // Every track's copy of an entry sits at the same place, tagged with that track's own
            // parameter index. Later tracks lie above earlier ones, and the tags let
            // SetControlHidden show a single track's set.
            const int index = Velmora::voiceParam(t, c.k);
            switch (c.kind)
            {
            case VoiceControl::kKnob:
                attach(std::make_unique<IQVKnobControl>(e, c.x, c.y, "knob.png", index, true), index);
                break;
            case VoiceControl::kSwitch:
                attach(std::make_unique<IQVSwitchControl>(e, c.x, c.y, "led.png", index, 2), index);
                break;
            case VoiceControl::kDropDown:
                // A drop-down gets a fixed 104 by 32 box; kVoiceMode's spans x 1526 to 1630 and y
                // 658 to 690.
                attach(std::make_unique<IQVDropDown>(e, box(c.x, c.y, c.x + 104, c.y + 32), index), index);
                break;
            }
        }

    // The browser's panel, hidden until its toggle shows it.
    attach(std::make_unique<IQVBitmapControl>(e, 0.0f, 0.0f, "browser.png", -395), 395);
    attach(std::make_unique<IQVSizeContextControl>(e), 396);
    attach(std::make_unique<IQVLED>(e, 138, 156, kLedBrowserInternal), 397);
    attach(std::make_unique<IQVUtilityKick>(e, 128, 176, kBtnBrowserInternal, "button.png"), 399);
    attach(std::make_unique<IQVLED>(e, 226, 156, kLedBrowserFile), 398);
    attach(std::make_unique<IQVUtilityKick>(e, 216, 176, kBtnBrowserFile, "button.png"), 400);
    attach(std::make_unique<IQVFileControl>(e, box(290, 182, 610, 214)), 401);
    attach(std::make_unique<IQVNumberDisplay>(e, box(764, 184, 788, 216), kDisplayTrack), 402);
    attach(std::make_unique<IQVUtilityKick>(e, 706, 176, kBtnTrackDown, "prev.png"), 403);
    attach(std::make_unique<IQVUtilityKick>(e, 798, 176, kBtnTrackUp, "next.png"), 404);
    // Tags only name controls; this one is tagged 406 but attached before the 405 button. Attach
    // order alone decides the stacking.
    attach(std::make_unique<IQVPrgControl>(e, box(916, 182, 954, 214), box(1006, 182, 1290, 214), -1, true), 406);
    attach(std::make_unique<IQVUtilityKick>(e, 866, 176, kBtnPrgDown, "prev.png"), 405);
    attach(std::make_unique<IQVUtilityKick>(e, 958, 176, kBtnPrgUp, "next.png"), 407);
    attach(std::make_unique<IQVSwitchControl>(e, 1338, 184, "checkbox.png", Velmora::kLinkPrograms, 2), 408);
    attach(std::make_unique<IQVUtilityKick>(e, 1420, 176, kBtnRecordCurrentPrg, "button_red.png"), 409);
    attach(std::make_unique<IQVUtilityKick>(e, 1620, 176, kBtnRecordAllPrgs, "button_red.png"), 410);
    attach(std::make_unique<IQVUtilityKick>(e, 1788, 176, kBtnPrgSaveFile, "button.png"), 411);
    attach(std::make_unique<IQVUtilityKick>(e, 1868, 176, kBtnPrgSaveBank, "button.png"), 412);
    attach(std::make_unique<IQVScrollControl>(e, box(582, 296, 610, 976), Browser::kPresetRows, false), 413);
    attach(std::make_unique<IQVScrollControl>(e, box(1912, 296, 1940, 976), Browser::kProgramCells, true), 414);
    // Preset rows lie 34 units apart starting at y 296, so row 3 sits at y 398.
    for (int r = 0; r < Browser::kPresetRows; ++r)
        attach(std::make_unique<IQVScrollItemControl>(e, 116, 296 + 34.0f * r, r, false), Browser::kFirstRowTag + r);
    for (int j = 0; j < Browser::kProgramCells; ++j)
    {
        // Cells fill three columns of 20. Cell 45 has 45 / 20 = 2 and so goes in the third column,
        // x 1504, at row 45 % 20 = 5, which is y 466.
        const float x = j / 20 == 0 ? 688.0f : j / 20 == 1 ? 1096.0f : 1504.0f;
        attach(std::make_unique<IQVScrollItemControl>(e, x, 296 + 34.0f * (j % 20), j, true),
               Browser::kFirstCellTag + j);
    }

    // Header bar, above everything.
    attach(std::make_unique<IQVPresetMenu>(e, box(494, 48, 542, 88), box(594, 48, 978, 88)));
    attach(std::make_unique<IQVUtilityKick>(e, 446, 46, kBtnPresetPrev, "prev.png"));
    attach(std::make_unique<IQVUtilityKick>(e, 546, 46, kBtnPresetNext, "next.png"));
    attach(std::make_unique<IQVOptionMenu>(e, box(986, 48, 1082, 88)));
    attach(std::make_unique<IQVSwitchControl>(e, 1090, 46, "button_config.png", kBtnConfig, 2), -kBtnConfig);
    attach(std::make_unique<IQVSwitchControl>(e, 1194, 46, "button_browse.png", kBtnBrowser, 2), -kBtnBrowser);
    // Learning and unlearning are switched off each time the layout is built, before the switch
    // that shows that state is added.
    synth.doMidiLearn(false);
    synth.doMidiUnlearn(false);
    attach(std::make_unique<IQVSwitchMidiLearn>(e, 1298, 46, kMidiLearn), -kMidiLearn);
}
