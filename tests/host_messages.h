#pragma once

// The message loop of a test that hosts the built plug-ins, run as a host's
// event loop would run it.

#include <juce_events/juce_events.h>

// JUCE's message-loop step on Linux and Windows (its modal loops are off in
// this build).
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

// How much longer the loop runs where the tests run under an emulator (the
// build sets it): under qemu the plug-in's code and its timers' callbacks run
// several times slower; under Wine the code runs at full speed, but every
// window message and timer passes through the Wine server.
#ifdef VELMORA_HOST_TIME_SCALE
constexpr int kHostTimeScale = VELMORA_HOST_TIME_SCALE;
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
