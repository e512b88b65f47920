#pragma once

// The message loop of a test that hosts the built plug-ins, run as a host's
// event loop would run it.

#include <juce_events/juce_events.h>

// JUCE's message-loop step on Linux (its modal loops are off in this build).
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

// Under the emulator the plug-in's code and its timers' callbacks run several
// times slower than on a processor, so the loop runs that much longer.
#ifdef VELMORA_EMULATED
constexpr int kHostTimeScale = 4;
#else
constexpr int kHostTimeScale = 1;
#endif

inline void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds * kHostTimeScale);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
