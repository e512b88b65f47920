#pragma once

// An editor that keeps the messages, message boxes and web addresses the
// instrument shows, in order, and answers every box with `answer`.

#include "framework/ieditor.h"

#include <string>
#include <vector>

class MessageLog : public IEditorDelegate
{
public:
    void SetControlValue(int, double) override {}
    void SetControlHidden(int, bool) override {}
    void SetControlDisabled(int, bool) override {}
    void SetControlDirty(int) override {}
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
