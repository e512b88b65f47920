#pragma once

// The identifiers of the front panel's elements: the tags of the editor
// controls that press, light, turn and show them. Other tags reach the
// front panel as nothing.

enum PanelId : int
{
    kBtnPrgSaveBank = -412,
    kBtnPrgSaveFile = -411,
    kBtnRecordAllPrgs = -410,
    kBtnRecordCurrentPrg = -409,
    kBtnBrowserFile = -400,
    kBtnBrowserInternal = -399,
    kLedBrowserFile = -398,
    kLedBrowserInternal = -397,
    kBtnDigit0 = -394,
    kBtnDigit9 = -393, // keypad digit v (1..9) is -384 - v
    kBtnDigit1 = -385,
    kBtnStore = -384,
    kBtnDisplayValue = -383,
    kBtnDisplayParam = -382,
    kBtnDisplayPrg = -381,
    kBtnStackB = -380,
    kBtnStackA = -379,
    kBtnArpAssign = -378,
    kBtnArpUpDown = -377,
    kBtnSeqB = -376,
    kBtnSeqA = -375,
    kBtnClick = -374,
    kBtnRecord = -373,
    kBtnTrack6 = -372, // track button t (0..5) is -367 - t
    kBtnTrack1 = -367,
    kLedStore = -366,
    kLedDisplayValue = -365,
    kLedDisplayParam = -364,
    kLedDisplayPrg = -363,
    kLedStackB = -362,
    kLedStackA = -361,
    kLedArpAssign = -360,
    kLedArpUpDown = -359,
    kLedSeqB = -358,
    kLedSeqA = -357,
    kLedClick = -356,
    kLedRecord = -355,
    kLedTrack6 = -354, // track LED t is -349 - t
    kLedTrack1 = -349,
    kKnobValue = -348,
    kKnobVolume = -347,
    kDisplayLED = -346,
    kBtnPrgUp = -345,
    kBtnPrgDown = -344,
    kBtnTrackUp = -343,
    kBtnTrackDown = -342,
    kDisplayTrack = -341,
    kBtnLfoToFilter = -336,
    kBtnFilterEnvInvert = -335,
    kBtnLfoShapeRect = -334,
    kBtnLfoShapeTri = -333,
    kLedLfoShapeRect = -332,
    kLedLfoShapeTri = -331,
    kBtnLfoToPW = -330,
    kBtnOscPulse = -329,
    kBtnOscTriangle = -328,
    kBtnOscSawtooth = -327,
    kBtnOscEnvInvert = -326,
    kBtnLfoToOsc = -325,
    kBtnResetTrackSettings = -311,
    kBtnPresetNext = -305,
    kBtnPresetPrev = -304,
};

// Identifiers of the editor's own controls.
enum EditorId : int
{
    kOptionMenu = -306,
    kMidiLearn = -307,
    kSizeMenu = -308,
    kConfigTemplate = -310,
    kTuneTransposeToggle = -312,
    kTrackCycle6 = -324, // the cycle check box of track t (0..5) is -319 - t
    kTrackCycle1 = -319,
    kBtnConfig = -337,
    kPanelConfig = -338,
    kPanelParams = -339,
    kBtnBrowser = -340,
};
