#pragma once

// A client of a micro-tuning master (MTS-ESP): the calls of that protocol's
// client library, answered by the master library installed on the system.
// Without the library or a connected master every note is equal-tempered at
// A4 = 440 Hz, no note is filtered and the scale has no name.

struct MTSClient;

// Registers with the master library; the handle is released with
// MTS_DeregisterClient. Call from a non-realtime thread.
MTSClient* MTS_RegisterClient();
void MTS_DeregisterClient(MTSClient* client);

// Safe on the audio thread: no allocation, no locks.
bool MTS_HasMaster(MTSClient* client);
double MTS_NoteToFrequency(MTSClient* client, char midinote, char midichannel);
bool MTS_ShouldFilterNote(MTSClient* client, char midinote, char midichannel);
const char* MTS_GetScaleName(MTSClient* client);
