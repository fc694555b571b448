#pragma once
// The level readout and the level bar of an addressed sensor, computed in
// one place for the poll and for the empty bar of a lost link.

namespace vm {

// The level readout of an addressed sensor in frequency mode is its reading plus this.
inline constexpr int kFrequencyOffset = 300;

// The level readout of an addressed sensor for its reading.
inline int addressed_level_readout(int reading, bool frequency) {
    return frequency ? reading + kFrequencyOffset : reading;
}

// The level bar (0 empty .. 100 full) of an addressed sensor for a level
// readout: the readout without the frequency offset over the bar's range,
// 0..4095 (range 1) or 0..1023 (range 0). Not clamped: the empty readout in
// frequency mode sits below the bar.
inline double addressed_level_bar(double readout, bool frequency, int range) {
    const double divisor = range == 1 ? 40.95 : 10.24;
    return (frequency ? readout - kFrequencyOffset : readout) / divisor;
}

}  // namespace vm
