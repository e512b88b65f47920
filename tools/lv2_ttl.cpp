// Rewrites the LV2 manifest JUCE generates into what hosts and validators
// expect of ours:
//   velmora_lv2_ttl <bundle folder> <plug-in URI>
// - every parameter is described from the adapter's own parameter objects:
//   switches as toggles (atom:Bool), other stepped values as integer ranges
//   (atom:Int), continuous ones as floats, all with plain defaults and ranges;
//   labelled values only where each label names a distinct choice. JUCE
//   writes every parameter as a float with normalised values and port-only
//   properties.
// - the maintainer's e-mail is a mailto: address and the plug-in a project;
// - the property the presets' state uses is defined.
// Running it again on its own output changes nothing.

#include "plugin/velmora_processor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
const char* const kRdfPrefix = "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n";

std::string quoted(const juce::String& text)
{
    std::string out = "\"";
    for (const char c : text.toStdString())
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The shortest text that reads back as the same float, always with a point,
// so that Turtle types it as a decimal.
std::string decimal(float value)
{
    char text[32];
    for (int digits = 1; digits <= 9; ++digits)
    {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    std::string out = text;
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

std::string integer(float value)
{
    return std::to_string(static_cast<long>(std::lround(value)));
}

std::string describe(const juce::RangedAudioParameter& param)
{
    const auto& range = param.getNormalisableRange();
    const bool discrete = param.isDiscrete();
    const bool toggle = discrete && param.getNumSteps() == 2;
    const auto number = discrete ? integer : decimal;
    const float defaultValue = range.convertFrom0to1(param.getDefaultValue());

    std::string out = "plug:" + param.getParameterID().toStdString() + "\n"
                    + "\ta lv2:Parameter ;\n"
                    + "\trdfs:label " + quoted(param.getName(1024)) + " ;\n"
                    + "\trdfs:range " + (toggle ? "atom:Bool" : discrete ? "atom:Int" : "atom:Float") + " ;\n"
                    + "\tlv2:default " + number(defaultValue) + " ;\n"
                    + "\tlv2:minimum " + number(range.start) + " ;\n"
                    + "\tlv2:maximum " + number(range.end);

    // Labels that repeat (a value shown at a coarser resolution) or only say
    // the number give a host nothing to choose by.
    if (discrete)
    {
        std::vector<std::pair<int, juce::String>> points;
        juce::StringArray seen;
        bool distinct = true;
        bool named = false;
        for (int value = static_cast<int>(range.start); value <= static_cast<int>(range.end); ++value)
        {
            const auto label = param.getText(range.convertTo0to1(static_cast<float>(value)), 1024);
            distinct = distinct && !seen.contains(label);
            named = named || label != juce::String(value);
            seen.add(label);
            points.emplace_back(value, label);
        }
        if (distinct && named)
        {
            out += " ;\n\tlv2:scalePoint ";
            for (size_t i = 0; i < points.size(); ++i)
                out += std::string(i == 0 ? "" : " , ") + "[\n\t\trdfs:label " + quoted(points[i].second)
                     + " ;\n\t\trdf:value " + std::to_string(points[i].first) + "\n\t]";
        }
    }
    return out + " .\n\n";
}

bool replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

bool fail(const char* what, const juce::File& file)
{
    std::fprintf(stderr, "velmora_lv2_ttl: %s in %s\n", what, file.getFullPathName().toRawUTF8());
    return false;
}

bool rewriteDsp(const juce::File& file, juce::AudioProcessor& processor)
{
    std::string text = file.loadFileAsString().toStdString();

    std::map<std::string, std::string> blocks;
    for (auto* each : processor.getParameters())
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*>(each))
            blocks["plug:" + param->getParameterID().toStdString() + "\n"] = describe(*param);
    if (static_cast<int>(blocks.size()) != processor.getParameters().size())
        return fail("a parameter without a plain range", file);

    // Each of JUCE's blocks runs from "plug:<id>" at the start of a line to
    // the blank line after it. The parameter groups JUCE adds go too: LV2
    // gives parameters no valid way to name a group.
    std::string out;
    size_t replaced = 0;
    size_t at = 0;
    while (at < text.size())
    {
        const auto end = text.find("\n\n", at);
        const auto next = end == std::string::npos ? text.size() : end + 2;
        const std::string block = text.substr(at, next - at);
        const auto line = block.substr(0, block.find('\n') + 1);
        if (const auto it = blocks.find(line); it != blocks.end())
        {
            out += it->second;
            ++replaced;
        }
        else if (line.rfind("plug:paramgroup_", 0) != 0)
        {
            out += block;
        }
        at = next;
    }
    if (replaced != blocks.size())
        return fail("not every parameter described", file);
    if (out.find("pg:group plug:paramgroup_") != std::string::npos)
        return fail("a reference to a parameter group", file);

    // A bare address would be read as a file beside the manifest.
    const std::string mbox = "foaf:mbox <";
    if (const auto m = out.find(mbox); m != std::string::npos && out.compare(m + mbox.size(), 7, "mailto:") != 0)
        out.insert(m + mbox.size(), "mailto:");
    // The maintainer and the release describe a project.
    if (out.find("doap:Project") == std::string::npos
        && !replaceOnce(out, "\ta lv2:InstrumentPlugin ;", "\ta lv2:InstrumentPlugin , doap:Project ;"))
        return fail("no instrument plug-in", file);

    return file.replaceWithText(out, false, false, "\n") || fail("cannot write", file);
}

bool rewriteManifest(const juce::File& file, const std::string& uri)
{
    std::string text = file.loadFileAsString().toStdString();
    const std::string program = "<" + uri + ":Program>";
    if (text.find(program + "\n") != std::string::npos)
        return true;
    if (text.find(program) == std::string::npos && text.find("pset:Preset") != std::string::npos)
        return fail("presets without the program property", file);

    if (text.find("@prefix rdf: ") == std::string::npos && !replaceOnce(text, "@prefix rdfs:", std::string(kRdfPrefix) + "@prefix rdfs:"))
        return fail("no prefixes", file);
    // JUCE's presets select one of the host's programs by this property.
    text += "\n" + program + "\n"
          + "\ta rdf:Property ;\n"
          + "\trdfs:label \"program\" ;\n"
          + "\trdfs:comment \"The index of the program a preset selects.\" ;\n"
          + "\trdfs:range xsd:int .\n";
    return file.replaceWithText(text, false, false, "\n") || fail("cannot write", file);
}
// The editor's description as JUCE writes it names a feature as extension
// data and the other way round; hosts validate both lists.
bool rewriteUi(const juce::File& file)
{
    if (!file.existsAsFile())
        return true;
    std::string text = file.loadFileAsString().toStdString();
    const std::string resizeData = "\t\tui:noUserResize ,\n";
    const std::string optionsFeature = "\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;";
    bool changed = false;
    // The editor may be resized; the host learns of its size through ui:resize.
    if (const auto at = text.find(resizeData); at != std::string::npos)
    {
        text.erase(at, resizeData.size());
        changed = true;
    }
    if (text.find(optionsFeature) != std::string::npos)
        changed = replaceOnce(text, optionsFeature, "\t\tui:resize ,\n\t\topts:options ;") || changed;
    if (text.find("ui:noUserResize") != std::string::npos
        || text.find("opts:interface ,\n\t\topts:options") != std::string::npos)
        return fail("an editor description of another form", file);
    return !changed || file.replaceWithText(text, false, false, "\n") || fail("cannot write", file);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <bundle folder> <plug-in URI>\n", argv[0]);
        return 2;
    }
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const juce::File dsp = bundle.getChildFile("dsp.ttl");
    const juce::File manifest = bundle.getChildFile("manifest.ttl");
    if (!dsp.existsAsFile() || !manifest.existsAsFile())
    {
        std::fprintf(stderr, "velmora_lv2_ttl: no dsp.ttl and manifest.ttl in %s\n", argv[1]);
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    VelmoraProcessor processor;
    return rewriteDsp(dsp, processor) && rewriteManifest(manifest, argv[2]) && rewriteUi(bundle.getChildFile("ui.ttl"))
               ? 0
               : 1;
}
