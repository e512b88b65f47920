#pragma once

// An editor that keeps the messages the instrument shows, in order.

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
    EMsgBoxResult ShowMessageBox(const std::string&, const std::string&, EMsgBoxType) override
    {
        return EMsgBoxResult::kOK;
    }
    void OpenURL(const std::string&) override {}
    bool shown(const std::string& text) const
    {
        for (const auto& t : texts)
            if (t == text)
                return true;
        return false;
    }
    std::vector<std::string> texts;
};
