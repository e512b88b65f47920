#pragma once

// The per-track low-frequency oscillator, stepped once per control tick and
// shared by every voice of the track: a bipolar triangle or a unipolar
// rectangle whose rate is an 8-bit code, scaled by the track's amount plus
// the mod wheel. Output 0 modulates pitch and cutoff, output 1 pulse width.
// The phase runs freely; notes never restart it.

#include <cstdint>

class LFO
{
public:
    // Updates per second (the instrument passes its control rate). Rates
    // that are not positive are ignored.
    void setSampleRate(double updateRate);
    double getSampleRate() const { return updateRate; }

    // The track's mod wheel (0..1), read at every update; none reads as 0.
    void setModWheelSource(const double* wheel) { modWheel = wheel; }

    // Written by parameter handling; they take effect at the next update.
    // Updates skipped before are taken first, with the values they had.
    void setShape(bool rectangle)
    {
        catchUp();
        shape = rectangle;
    }
    void setRateCode(std::uint8_t code)
    {
        catchUp();
        rateCode = code;
    }
    void setBaseAmount(double amount)
    {
        catchUp();
        baseAmount = amount;
    }
    void setWheelDepth(double depth)
    {
        catchUp();
        wheelDepth = depth;
    }

    bool getShape() const { return shape; }
    std::uint8_t getRateCode() const { return rateCode; }
    double getPhase() const { return phase; }

    // Takes any skipped updates first.
    void update();
    // While no voice listens, an update may be left for later: skip() counts
    // it, and catchUp() (or the next update()) takes the skipped updates
    // before the outputs are read again. Up to kExactSkips of them give exactly what updating every time
    // would; a longer silence moves the phase on in one step, which may
    // differ in its last bits.
    void skip() { ++skipped; }
    void catchUp();
    std::int64_t getSkipped() const { return skipped; }
    static constexpr std::int64_t kExactSkips = 1 << 14;
    // The phase it would have after this many updates at the present rate
    // from a new start.
    void setPhaseAt(std::int64_t updates);

    // Rate of a code for the current shape (1 / N of its curve); times the
    // rate factor it is the phase step per update.
    double getRate(std::uint8_t code) const;

    // Output 0 then output 1, at a stable address the voices keep.
    const double* getOutputs() const { return outputs; }

private:
    void stepPhase(std::int64_t steps);

    double outputs[2] = { 0.0, 0.0 };
    bool shape = false;
    std::uint8_t rateCode = 0;
    double baseAmount = 0.0;
    double wheelDepth = 0.0;
    double rateFactor = 2.6;
    double phase = -1.0;
    double increment = 0.0;
    const double* modWheel = nullptr;
    double updateRate = 1000.0;
    std::int64_t skipped = 0;
};
