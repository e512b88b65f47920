/*
 * Builds the plug-in window and serves as the instrument's view. The constructor loads the font,
 * sizes a canvas at the fixed design size, runs layout() to fill it with controls, and sets up
 * proportional resizing. It then registers itself as the instrument's editor delegate and starts a
 * timer that keeps calling OnIdle. The instrument drives the controls through tag-based calls such
 * as SetControlValue and SetControlHidden. Controls report user edits back through beginEdit,
 * editParameter and endEdit, which forward them to the host's parameters. The destructor stops the
 * timer and clears the delegate.
 */
#include "editor/velmora_editor.h"

#include "editor/velmora.controls.h"
#include "instrument/velmora.h"
#include "plugin/velmora_processor.h"

#include <algorithm>
#include <cmath>

using namespace velmora_editor;

// The artwork and the font as built into the plug-in.
const unsigned char* velmoraResource(const char* name, int& size);

namespace
{
// Timer period for timerCallback, which gives the instrument its OnIdle call about 50 times a
// second.
constexpr int kIdleMilliseconds = 20;
// Edge length of the resize corner at scale 1; resized() scales it to the window.
constexpr float kCornerSize = 32.0f;
const char* const kFontFile = "Roboto-Regular.ttf";

// The message line's colour per message type: plain, prompt, success, alert.
juce::Colour messageColour(int type)
{
    switch (type)
    {
    case Velmora::kMessagePrompt: return juce::Colour(0xe0ffd040);
    case Velmora::kMessageSuccess: return juce::Colour(0xe060ff60);
    case Velmora::kMessageAlert: return juce::Colour(0xe0ff5040);
    default: return juce::Colour(0xc0ffffff);
    }
}

// The bytes of a resource: the bundle's file when it reads, else the copy
// built into the binary.
juce::MemoryBlock resourceBytes(Velmora& synth, const char* name)
{
    juce::MemoryBlock bytes;
    const juce::File file(synth.resourcePath(name));
    if (file.existsAsFile() && file.loadFileAsData(bytes) && bytes.getSize() > 0)
        return bytes;
    // Throws away anything left from a failed or empty read before the embedded copy is appended.
    bytes.reset();
    int size = 0;
    if (const unsigned char* data = velmoraResource(name, size))
        bytes.append(data, static_cast<std::size_t>(size));
    return bytes;
}

// The corner that resizes the window: a triangle in the canvas's corner.
class IQVCornerResizer : public juce::ResizableCornerComponent
{
public:
    IQVCornerResizer(juce::Component* owner, juce::ComponentBoundsConstrainer* limits)
        : juce::ResizableCornerComponent(owner, limits)
    {
    }

    // The triangle fills the upper-left three quarters of the corner square. A 32-unit corner
    // gives the points (0, 24), (24, 0) and (24, 24). It brightens while the mouse is over it or
    // dragging.
    void paint(juce::Graphics& g) override
    {
        const bool highlighted = isMouseOverOrDragging();
        g.setColour(highlighted ? juce::Colour(0x80ffff00) : juce::Colour(0x20ffff00));
        const float w = static_cast<float>(getWidth());
        const float h = static_cast<float>(getHeight());
        juce::Path triangle;
        triangle.addTriangle(0.0f, h * 0.75f, w * 0.75f, 0.0f, w * 0.75f, h * 0.75f);
        g.fillPath(triangle);
    }
};
} // namespace

VelmoraEditor::VelmoraEditor(VelmoraProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p), synth(p.instrument())
{
    // Loaded before layout() builds the controls. If neither source has the bytes, typeface stays
    // unset and font() falls back to JUCE's default font.
    const juce::MemoryBlock fontBytes = resourceBytes(synth, kFontFile);
    if (fontBytes.getSize() > 0)
        typeface = juce::Typeface::createSystemTypefaceFor(fontBytes.getData(), fontBytes.getSize());

    // The canvas always keeps the design size; resized() scales it with a transform, so controls
    // work purely in design coordinates.
    canvas.setBounds(0, 0, kCanvasWidth, kCanvasHeight);
    canvas.setOpaque(true);
    addAndMakeVisible(canvas);
    layout();

    // The ratio 2048 / 1024 = 2 keeps the window twice as wide as it is tall, so resized() can
    // take the scale from the width alone.
    constrainer.setFixedAspectRatio(static_cast<double>(kCanvasWidth) / kCanvasHeight);
    constrainer.setSizeLimits(static_cast<int>(kCanvasWidth * kMinScale), static_cast<int>(kCanvasHeight * kMinScale),
                              static_cast<int>(kCanvasWidth * kMaxScale), static_cast<int>(kCanvasHeight * kMaxScale));
    setConstrainer(&constrainer);
    corner = std::make_unique<IQVCornerResizer>(this, &constrainer);
    addAndMakeVisible(*corner);
    setResizable(true, false);
    // setScale resizes the window, which runs resized(); that in turn sets the canvas transform
    // and places the corner.
    setScale(static_cast<float>(synth.getEditorScale()));

    // The window is open: the instrument brings it to its state.
    synth.SetEditorDelegate(this);
    synth.getBrowser().show(false);
    synth.showConfig(synth.isConfigShown());
    synth.showPrgParams(synth.getCurrentTrack());
    synth.setCurrentParam(0);
    synth.sendMidiLearnState();
    // An empty text puts the line back to its default text and colour.
    ShowMessage("", Velmora::kMessagePlain);
    synth.OnIdle();
    startTimer(kIdleMilliseconds);
}

VelmoraEditor::~VelmoraEditor()
{
    // The timer stops first so that OnIdle cannot run while the editor is being torn down. The
    // delegate is then cleared so the instrument stops calling into this editor.
    stopTimer();
    synth.SetEditorDelegate(nullptr);
}

// Each editor keeps its own cache by name, so a bitmap's frame count is fixed by the first request
// for it; later calls with another count get the first entry back. The returned reference stays
// valid because std::map insertions move no existing element.
const Bitmap& VelmoraEditor::bitmap(const char* name, int frames)
{
    auto found = bitmaps.find(name);
    if (found != bitmaps.end())
        return found->second;
    // Decoded once per process (the message thread's): opening the editor
    // again only draws.
    static std::map<std::string, juce::Image> decoded;
    auto image = decoded.find(name);
    if (image == decoded.end())
    {
        const juce::MemoryBlock bytes = resourceBytes(synth, name);
        image = decoded.emplace(name, juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize())).first;
    }
    Bitmap loaded;
    loaded.frames = frames;
    loaded.image = image->second;
    return bitmaps.emplace(name, loaded).first->second;
}

juce::Font VelmoraEditor::font(float height) const
{
    return typeface != nullptr ? juce::Font(typeface).withHeight(height) : juce::Font(height);
}

void VelmoraEditor::openTextEntry(juce::Rectangle<float> area, const juce::String& text,
                                  std::function<void(const juce::String&)> done)
{
    // The entry allows as many characters as a name field takes.
    constexpr int kMaxEntryCharacters = 253;
    // Replacing the pointer destroys any entry that is already open.
    textEntry = std::make_unique<juce::TextEditor>();
    juce::TextEditor& entry = *textEntry;
    entry.setBounds(area.toNearestInt());
    entry.setFont(font(28.0f));
    entry.setJustification(juce::Justification::centred);
    entry.setInputRestrictions(kMaxEntryCharacters);
    entry.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff202020));
    entry.setColour(juce::TextEditor::textColourId, juce::Colour(0xc0ffffff));
    entry.setText(text, false);
    entry.selectAll();
    // Closing waits for the message loop: the entry must not delete itself
    // inside its own callback.
    auto close = [this] { juce::MessageManager::callAsync([safe = juce::Component::SafePointer<VelmoraEditor>(this)] {
                              if (safe != nullptr)
                                  safe->textEntry.reset();
                          }); };
    // Return hands the text to done and then closes; Escape and loss of focus close the entry
    // without calling done.
    entry.onReturnKey = [this, done, close] {
        done(textEntry->getText());
        close();
    };
    entry.onEscapeKey = close;
    entry.onFocusLost = close;
    canvas.addAndMakeVisible(entry);
    entry.grabKeyboardFocus();
}

void VelmoraEditor::beginEdit(int index)
{
    // juce::Array's index operator gives null for an out-of-range index, so an unknown index is
    // ignored by all three edit calls.
    if (auto* param = processor.getParameters()[index])
        param->beginChangeGesture();
}

void VelmoraEditor::editParameter(int index, double normalized)
{
    if (auto* param = processor.getParameters()[index])
    {
        // The guard object lives only while the host is being notified of the new value.
        const ScopedEditorEdit edit;
        param->setValueNotifyingHost(static_cast<float>(normalized));
    }
}

void VelmoraEditor::endEdit(int index)
{
    if (auto* param = processor.getParameters()[index])
        param->endChangeGesture();
}

void VelmoraEditor::setScale(float newScale)
{
    // The negated test also rejects NaN as well as zero and negative values.
    if (!(newScale > 0.0f))
        return;
    newScale = std::clamp(newScale, kMinScale, kMaxScale);
    // For example, a scale of 0.5 gives 1024 by 512, after the scale has been clamped to
    // kMinScale..kMaxScale.
    setSize(static_cast<int>(std::lround(kCanvasWidth * newScale)),
            static_cast<int>(std::lround(kCanvasHeight * newScale)));
}

void VelmoraEditor::resized()
{
    // The scale comes from the width alone: a 1024-wide window gives 0.5. It is handed to the
    // instrument, which can keep it for the next time the editor opens.
    scale = static_cast<float>(getWidth()) / kCanvasWidth;
    synth.setEditorScale(scale);
    canvas.setTransform(juce::AffineTransform::scale(scale));
    if (corner != nullptr)
    {
        // Rounded up so the corner never shrinks to zero: at scale 0.5 it is ceil(16) = 16 pixels
        // square.
        const int size = static_cast<int>(std::ceil(kCornerSize * scale));
        corner->setBounds(getWidth() - size, getHeight() - size, size, size);
    }
}

void VelmoraEditor::timerCallback()
{
    synth.OnIdle();
}

// --- The instrument's view ---------------------------------------------------------

IQVControl* VelmoraEditor::findControl(int tag) const
{
    // Returns one control filed under the tag, or null if none is.
    const auto found = tagged.find(tag);
    return found != tagged.end() ? found->second : nullptr;
}

void VelmoraEditor::SetControlValue(int tag, double normalizedValue)
{
    // Walks every control filed under the tag. A tag with no controls does nothing, and the same
    // holds for the hidden, disabled and dirty calls.
    const auto range = tagged.equal_range(tag);
    for (auto it = range.first; it != range.second; ++it)
        it->second->setValueFromInstrument(normalizedValue);
}

void VelmoraEditor::SetControlHidden(int tag, bool hidden)
{
    const auto range = tagged.equal_range(tag);
    for (auto it = range.first; it != range.second; ++it)
        it->second->setVisible(!hidden);
}

void VelmoraEditor::SetControlDisabled(int tag, bool disabled)
{
    const auto range = tagged.equal_range(tag);
    for (auto it = range.first; it != range.second; ++it)
        it->second->setDisabled(disabled);
}

void VelmoraEditor::SetControlDirty(int tag)
{
    const auto range = tagged.equal_range(tag);
    for (auto it = range.first; it != range.second; ++it)
        it->second->repaint();
}

void VelmoraEditor::SetAllControlsDirty()
{
    // Repaints the whole canvas, and with it every control on it.
    canvas.repaint();
}

void VelmoraEditor::ResizeEditor(double newScale)
{
    setScale(static_cast<float>(newScale));
}

void VelmoraEditor::ShowMessage(const std::string& text, int type)
{
    // The cast gives null if the message line is unset or has another type, and then the message
    // is dropped.
    if (auto* line = dynamic_cast<IQVTextControl*>(messageLine))
        line->setText(text.empty() ? juce::String("Version 1.0.4") : juce::String(text),
                      text.empty() ? messageColour(Velmora::kMessagePlain) : messageColour(type));
}

// A plain OK box always reports OK. Types without a case of their own are handled as
// Yes/No/Cancel.
EMsgBoxResult VelmoraEditor::ShowMessageBox(const std::string& text, const std::string& caption, EMsgBoxType type)
{
    switch (type)
    {
    case EMsgBoxType::kOK:
        juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::InfoIcon, caption, text, "OK", this);
        return EMsgBoxResult::kOK;
    case EMsgBoxType::kOKCancel:
        return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, caption, text, "OK",
                                                  "Cancel", this)
                   ? EMsgBoxResult::kOK
                   : EMsgBoxResult::kCancel;
    case EMsgBoxType::kYesNo:
        return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, caption, text, "Yes", "No",
                                                  this)
                   ? EMsgBoxResult::kYes
                   : EMsgBoxResult::kNo;
    case EMsgBoxType::kYesNoCancel:
    default:
        // JUCE returns 1 for Yes and 2 for No; anything else, such as 0 for Cancel or a closed
        // window, becomes Cancel.
        switch (juce::AlertWindow::showYesNoCancelBox(juce::MessageBoxIconType::QuestionIcon, caption, text, "Yes",
                                                      "No", "Cancel", this))
        {
        case 1: return EMsgBoxResult::kYes;
        case 2: return EMsgBoxResult::kNo;
        default: return EMsgBoxResult::kCancel;
        }
    }
}

void VelmoraEditor::OpenURL(const std::string& url)
{
    juce::URL(url).launchInDefaultBrowser();
}

std::string VelmoraEditor::PromptForFile(const std::string& proposedName, const std::string& folder, bool save,
                                         const std::string& extension)
{
    // With an empty folder the chooser starts in the user's home directory. The proposed name is
    // added only if the start is a directory.
    juce::File start = folder.empty() ? juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                                      : juce::File(folder);
    if (!proposedName.empty() && start.isDirectory())
        start = start.getChildFile(proposedName);
    juce::String patterns;
    // Space-separated extensions become a pattern list: "wav aif" gives "*.wav;*.aif". An empty
    // list lets the chooser show every file.
    for (const auto& ext : juce::StringArray::fromTokens(extension, " ", ""))
        if (ext.isNotEmpty())
            patterns += (patterns.isEmpty() ? "*." : ";*.") + ext;
    juce::FileChooser chooser(save ? "Save" : "Open", start, patterns.isEmpty() ? "*" : patterns);
    const bool chosen = save ? chooser.browseForFileToSave(true) : chooser.browseForFileToOpen();
    // A cancelled chooser returns an empty path.
    if (!chosen)
        return {};
    juce::File result = chooser.getResult();
    // The extension is appended to a saved file only when exactly one extension was given and the
    // chosen name lacks it.
    if (save && extension.find(' ') == std::string::npos && !extension.empty()
        && !result.hasFileExtension(extension))
        result = result.withFileExtension(extension);
    return result.getFullPathName().toStdString();
}
