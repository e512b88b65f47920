#include "framework/iplug.h"

#include <cstdlib>
#include <sstream>

int MaxOutputChannels(const std::string& channelIOStr)
{
    int best = 0;
    std::istringstream configs(channelIOStr);
    std::string config;
    while (configs >> config)
    {
        const auto dash = config.find('-');
        if (dash == std::string::npos)
            continue;
        int channels = 0;
        std::istringstream buses(config.substr(dash + 1));
        std::string bus;
        while (std::getline(buses, bus, '.'))
            channels += std::atoi(bus.c_str());
        if (channels > best)
            best = channels;
    }
    return best;
}

IPlug::IPlug(const IPlugConfig& config)
    : mConfig(config),
      mParams(static_cast<size_t>(config.nParams > 0 ? config.nParams : 0)),
      mChannelLabels(static_cast<size_t>(MaxOutputChannels(config.channelIOStr))),
      mPresetNames(static_cast<size_t>(config.nPresets > 0 ? config.nPresets : 0))
{
}

const std::string& IPlug::GetPresetName(int index) const
{
    static const std::string none;
    if (index < 0 || index >= NPresets())
        return none;
    return mPresetNames[static_cast<size_t>(index)];
}

void IPlug::SetPresetName(int index, const std::string& name)
{
    if (index >= 0 && index < NPresets())
        mPresetNames[static_cast<size_t>(index)] = name;
}

IPlug::~IPlug() = default;

void IPlug::SetParameterFromHost(int index, double normalizedValue)
{
    IParam* param = GetParam(index);
    if (param == nullptr)
        return;
    param->SetNormalized(normalizedValue);
    OnParamChange(index);
}

IParam* IPlug::GetParam(int index)
{
    if (index < 0 || index >= NParams())
        return nullptr;
    return &mParams[static_cast<size_t>(index)];
}

const IParam* IPlug::GetParam(int index) const
{
    if (index < 0 || index >= NParams())
        return nullptr;
    return &mParams[static_cast<size_t>(index)];
}

void IPlug::SetChannelLabel(int channel, const char* label)
{
    if (channel >= 0 && channel < NOutChannels() && label != nullptr)
        mChannelLabels[static_cast<size_t>(channel)] = label;
}

const std::string& IPlug::GetChannelLabel(int channel) const
{
    static const std::string none;
    if (channel < 0 || channel >= NOutChannels())
        return none;
    return mChannelLabels[static_cast<size_t>(channel)];
}

bool IPlug::SendMidiMsg(const IMidiMsg& msg)
{
    if (mNMidiOut >= kMaxMidiOut)
        return false;
    mMidiOut[static_cast<size_t>(mNMidiOut++)] = msg;
    return true;
}
