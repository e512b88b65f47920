// MIDI learn, and the keys held on each MIDI channel.

#include "synth/synth.h"

namespace
{
// The editor's learn switch falls back to off when an attempt ends.
constexpr int kLearnSwitchTag = 307;
// OnParamChange lets only parameter indexes below this count be learned; higher ones pass without
// touching an attempt.
constexpr int kNumParamsLearnable = 303;
} // namespace

int Synth::getMidiLearnParam(int cc) const
{
    if (cc < 0 || cc >= kNumLearnableCCs)
        return -1;
    return midiLearnCC[static_cast<std::size_t>(cc)].load();
}

// An out-of-range controller is ignored. Unlike a learn attempt, this does not take the parameter
// away from other controllers, so two controllers can end up holding it.
void Synth::assignMidiLearn(int cc, int param)
{
    if (cc >= 0 && cc < kNumLearnableCCs)
        midiLearnCC[static_cast<std::size_t>(cc)].store(param);
}

void Synth::doMidiLearn(bool on)
{
    unlearn.store(false);
    learnedCC.store(-1);
    learnedParam.store(-1);
    // Listening is stored last, so a thread that sees it on also sees the controller and parameter
    // of the previous attempt already cleared. With on false, this cancels an attempt.
    learnListening.store(on);
}

void Synth::doMidiUnlearn(bool on)
{
    unlearn.store(true);
    learnedCC.store(-1);
    learnedParam.store(-1);
    learnListening.store(on);
}

void Synth::setMidiLearnCC(int cc)
{
    // Stored even when nothing listens; the next doMidiLearn or doMidiUnlearn clears it again.
    learnedCC.store(cc);
    applyMidiLearn();
}

void Synth::setMidiLearnParam(int param)
{
    learnedParam.store(param);
    applyMidiLearn();
}

void Synth::OnParamChange(int index)
{
    if (index >= 0 && index < kNumParamsLearnable && learnListening.load())
    {
        learnedParam.store(index);
        applyMidiLearn();
    }
}

void Synth::applyMidiLearn()
{
    if (learnListening.load())
    {
        const int cc = learnedCC.load();
        const int param = learnedParam.load();
        const bool ccKnown = cc >= 0 && cc < kNumLearnableCCs;
        if (unlearn.load())
        {
            // Unlearning goes by controller when one has arrived, and the controller wins if a
            // parameter arrived too. Otherwise it goes by parameter across every controller. With
            // neither, it keeps listening and sends nothing.
            if (ccKnown)
                assignMidiLearn(cc, -1);
            else if (param >= 0)
                for (auto& entry : midiLearnCC)
                {
                    int held = param;
                    // held is reset on each pass because a failed compare_exchange writes the
                    // entry's current value into it.
                    entry.compare_exchange_strong(held, -1);
                }
            else
                return;
            unlearn.store(false);
        }
        else
        {
            // Learning waits until both halves have arrived, in either order. Example: CC7 holds
            // 12, then CC9 and parameter 12 arrive; CC7 becomes -1 and CC9 becomes 12.
            if (!ccKnown || param < 0)
                return;
            // A parameter has at most one controller.
            for (auto& entry : midiLearnCC)
            {
                int held = param;
                entry.compare_exchange_strong(held, -1);
            }
            assignMidiLearn(cc, param);
        }
        // An attempt ends after one change, and the editor's switch is then sent as off.
        learnListening.store(false);
    }
    sendMidiLearnState();
}

void Synth::sendMidiLearnState()
{
    if (IEditorDelegate* editor = GetEditorDelegate())
    {
        editor->SetControlValue(kLearnSwitchTag, isMidiLearnListening() ? 1.0 : 0.0);
        editor->SetControlDirty(kLearnSwitchTag);
    }
}

void Synth::OnReset()
{
    for (int channel = 0; channel < 16; ++channel)
        clearKeyBuffer(channel);
    // Only buffers 0 to 15 are cleared here, so buffer 16 keeps its keys. A running learn attempt
    // ends without the editor being told.
    learnListening.store(false);
}

void Synth::addPressedKey(int channel, int note, int velocity)
{
    if (channel < 0 || channel >= kNumKeyBuffers || note < 0 || note > 127)
        return;
    KeyBuffer& keys = keyBuffers[static_cast<std::size_t>(channel)];
    auto& held = keys.velocity[static_cast<std::size_t>(note)];
    // Only a key going down is counted; a repeated note-on just replaces the velocity. Velocity is
    // clamped to 0..127 (200 becomes 127, -5 becomes 0), so a held key always reads >= 0, velocity
    // 0 included.
    if (held < 0)
        ++keys.count;
    held = static_cast<std::int8_t>(velocity < 0 ? 0 : velocity > 127 ? 127 : velocity);
}

void Synth::removePressedKey(int channel, int note)
{
    if (channel < 0 || channel >= kNumKeyBuffers || note < 0 || note > 127)
        return;
    KeyBuffer& keys = keyBuffers[static_cast<std::size_t>(channel)];
    auto& held = keys.velocity[static_cast<std::size_t>(note)];
    // A note-off for a key that is already up changes nothing, so count never drops below the
    // number of keys held.
    if (held >= 0)
    {
        held = -1;
        --keys.count;
    }
}

void Synth::clearKeyBuffer(int channel)
{
    if (channel >= 0 && channel < kNumKeyBuffers)
        keyBuffers[static_cast<std::size_t>(channel)] = KeyBuffer();
}

int Synth::getPressedKeyCount(int channel) const
{
    if (channel < 0 || channel >= kNumKeyBuffers)
        return 0;
    return keyBuffers[static_cast<std::size_t>(channel)].count;
}

bool Synth::getLowestPressedKey(int channel, int& note, int& velocity) const
{
    if (channel < 0 || channel >= kNumKeyBuffers)
        return false;
    const KeyBuffer& keys = keyBuffers[static_cast<std::size_t>(channel)];
    // The count skips the scan on an empty channel, and the ascending scan makes the first hit the
    // lowest. On false, note and velocity are left untouched.
    if (keys.count == 0)
        return false;
    for (int n = 0; n < 128; ++n)
    {
        if (keys.velocity[static_cast<std::size_t>(n)] >= 0)
        {
            note = n;
            velocity = keys.velocity[static_cast<std::size_t>(n)];
            return true;
        }
    }
    return false;
}
