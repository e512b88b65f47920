#pragma once

// An editor that keeps the messages, message boxes and web addresses the
// instrument shows, in order, answers every box with `answer`, and keeps
// each control's last value, hidden and disabled state.

#include "framework/ieditor.h"

#include <map>
#include <string>
#include <vector>

class MessageLog : public IEditorDelegate
{
public:
    void SetControlValue(int tag, double value) override { values[tag] = value; }
    void SetControlHidden(int tag, bool on) override { hidden[tag] = on; }
    void SetControlDisabled(int tag, bool on) override { disabled[tag] = on; }
    void SetControlDirty(int tag) override { ++dirty[tag]; }
    void SetAllControlsDirty() override { ++fullRefreshes; }
    void ResizeEditor(double scale) override { resizedTo = scale; }
    void ShowMessage(const std::string& text, int) override { texts.push_back(text); }
    EMsgBoxResult ShowMessageBox(const std::string& text, const std::string& caption,
                                 EMsgBoxType type) override
    {
        boxes.push_back({ text, caption, type });
        return answer;
    }
    void OpenURL(const std::string& url) override { urls.push_back(url); }
    // Answers file dialogs with the next of `files` (empty: cancelled), and
    // keeps what each asked.
    std::string PromptForFile(const std::string& proposedName, const std::string& folder, bool save,
                              const std::string& extension) override
    {
        prompts.push_back({ proposedName, folder, save, extension });
        if (files.empty())
            return {};
        std::string file = files.front();
        files.erase(files.begin());
        return file;
    }
    bool shown(const std::string& text) const
    {
        for (const auto& t : texts)
            if (t == text)
                return true;
        return false;
    }
    std::vector<std::string> texts;
    std::map<int, double> values;
    std::map<int, bool> hidden;
    std::map<int, bool> disabled;
    std::map<int, int> dirty;
    int fullRefreshes = 0;
    double resizedTo = 0.0;

    struct Box
    {
        std::string text;
        std::string caption;
        EMsgBoxType type;
    };
    std::vector<Box> boxes;
    EMsgBoxResult answer = EMsgBoxResult::kOK;
    std::vector<std::string> urls;

    struct Prompt
    {
        std::string proposedName;
        std::string folder;
        bool save;
        std::string extension;
    };
    std::vector<Prompt> prompts;
    std::vector<std::string> files;
};
