#include "synth/mtsclient.h"

#include "framework/portable_math.h"
#include "platform/library.h"

#include <cmath>
#include <cstdlib>
#include <new>

// Nothing per client: the tuning is the master library's, shared by the process.
struct MTSClient
{
};

namespace
{
// Names a master library file to open instead; the tests load a fake master
// of their own through it.
constexpr const char* kMasterLibraryOverride = "VELMORA_MTS_LIBRARY";
constexpr const char* kNoScaleName = "";

struct MasterLibrary
{
    void (*registerClient)() = nullptr;
    void (*deregisterClient)() = nullptr;
    bool (*hasMaster)() = nullptr;
    bool (*shouldFilterNote)(char, char) = nullptr;
    const double* (*getTuningTable)() = nullptr;
    const char* (*getScaleName)() = nullptr;
    bool loaded = false;
};

template <typename Function>
bool findSymbol(platform::Library* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(platform::findSymbol(library, name));
    return function != nullptr;
}

MasterLibrary openMasterLibrary()
{
    const char* override = std::getenv(kMasterLibraryOverride);
    const std::string path
        = override != nullptr && *override != '\0' ? override : platform::tuningMasterLibraryPath();
    platform::Library* handle = platform::openLibrary(path);
    if (handle == nullptr)
        return {};

    MasterLibrary library;
    const bool complete = findSymbol(handle, "MTS_RegisterClient", library.registerClient)
                          && findSymbol(handle, "MTS_DeregisterClient", library.deregisterClient)
                          && findSymbol(handle, "MTS_HasMaster", library.hasMaster)
                          && findSymbol(handle, "MTS_ShouldFilterNote", library.shouldFilterNote)
                          && findSymbol(handle, "MTS_GetTuningTable", library.getTuningTable)
                          && findSymbol(handle, "MTS_GetScaleName", library.getScaleName);
    if (!complete)
    {
        // A library we cannot fully use is no master at all.
        platform::closeLibrary(handle);
        return {};
    }
    // Never closed: the master's table must stay valid for every client.
    library.loaded = true;
    return library;
}

// Opened by the first client to register, once per process.
const MasterLibrary& masterLibrary()
{
    static const MasterLibrary library = openMasterLibrary();
    return library;
}

// The master's frequencies of notes 0..127 (all a signed note can index
// from 0), or null without a master.
const double* connectedTable(const MTSClient* client)
{
    if (client == nullptr)
        return nullptr;
    const MasterLibrary& library = masterLibrary();
    if (!library.loaded || !library.hasMaster())
        return nullptr;
    return library.getTuningTable();
}

double equalTempered(int note)
{
    return 440.0 * pmath::exp2((note - 69) / 12.0);
}
} // namespace

MTSClient* MTS_RegisterClient()
{
    auto* client = new (std::nothrow) MTSClient;
    if (client != nullptr && masterLibrary().loaded)
        masterLibrary().registerClient();
    return client;
}

void MTS_DeregisterClient(MTSClient* client)
{
    if (client == nullptr)
        return;
    if (masterLibrary().loaded)
        masterLibrary().deregisterClient();
    delete client;
}

bool MTS_HasMaster(MTSClient* client)
{
    return connectedTable(client) != nullptr;
}

double MTS_NoteToFrequency(MTSClient* client, char midinote, char /*midichannel*/)
{
    // Notes are signed; those below the table (a transposition reaches them)
    // stay equal-tempered rather than borrow another note's tuning.
    const int note = static_cast<signed char>(midinote);
    const double* table = connectedTable(client);
    if (table == nullptr || note < 0)
        return equalTempered(note);
    // A frequency no oscillator can play is the master's fault, not the note's.
    const double hz = table[note];
    return std::isfinite(hz) && hz > 0.0 ? hz : equalTempered(note);
}

bool MTS_ShouldFilterNote(MTSClient* client, char midinote, char midichannel)
{
    if (static_cast<signed char>(midinote) < 0 || connectedTable(client) == nullptr)
        return false;
    return masterLibrary().shouldFilterNote(midinote, midichannel);
}

const char* MTS_GetScaleName(MTSClient* client)
{
    if (connectedTable(client) == nullptr)
        return kNoScaleName;
    const char* name = masterLibrary().getScaleName();
    return name != nullptr ? name : kNoScaleName;
}
