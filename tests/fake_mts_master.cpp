// A stand-in for the micro-tuning master library, for the tests only: seven
// equal steps to the octave with middle C at 440 Hz, note 61 filtered out,
// and a switch for the master connecting and leaving.

#include <atomic>
#include <cmath>

namespace
{
constexpr int kFilteredNote = 61;
constexpr const char* kScaleName = "Fake Pelog 7";

std::atomic<bool> connected { true };
std::atomic<int> clients { 0 };

struct TuningTable
{
    double hz[128];
    TuningTable()
    {
        for (int note = 0; note < 128; ++note)
            hz[note] = 440.0 * std::exp2((note - 60) / 7.0);
    }
};
const TuningTable table;
} // namespace

extern "C" {
void MTS_RegisterClient() { ++clients; }
void MTS_DeregisterClient() { --clients; }
bool MTS_HasMaster() { return connected.load(); }
bool MTS_ShouldFilterNote(char note, char /*channel*/) { return note == kFilteredNote; }
const double* MTS_GetTuningTable() { return table.hz; }
const char* MTS_GetScaleName() { return kScaleName; }

// The tests' controls: the master comes and goes; clients registered now.
void fake_mts_set_master(bool on) { connected.store(on); }
int fake_mts_client_count() { return clients.load(); }
}
