/*
 * Builds MIDI messages for the tests from plain ints, cutting status and data to bytes.
 */
#pragma once

// MIDI messages as the tests write them.

#include "framework/imidimsg.h"

#include <cstdint>

inline IMidiMsg midiMessage(int offset, int status, int data1, int data2)
{
    IMidiMsg msg;
    msg.mOffset = offset;
    // Values above 255 keep only their low eight bits, so 0x190 becomes 0x90.
    msg.mStatus = static_cast<std::uint8_t>(status);
    msg.mData1 = static_cast<std::uint8_t>(data1);
    msg.mData2 = static_cast<std::uint8_t>(data2);
    return msg;
}
