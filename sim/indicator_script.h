#pragma once
// What the simulated indicator weighs over time: a constant, a script of steps, or repeated
// truck visits. The program is a pure function of the tick number, so runs repeat exactly.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

// One line of a script.
struct WeightStep {
    enum class Kind { kSteady, kRamp, kPause, kNoise, kRepeat };
    Kind kind = Kind::kSteady;
    int from = 0;  // kSteady: the weight; kRamp: the start; kNoise: +- kg
    int to = 0;    // kRamp: the end
    int durationMs = 0;
};

// Script text, one step per line; "#" starts a comment; blank lines are skipped:
//   steady KG MS      KG for MS milliseconds
//   zero MS           0 kg for MS (never noisy)
//   ramp FROM TO MS   straight line from FROM to TO over MS
//   noise KG          add a random +-KG to the weights of the following steps (0 ends it)
//   pause MS          send nothing for MS (the indicator goes quiet)
//   repeat            start again from the top
// After the last step (without "repeat") the last weight is sent for ever.
// Returns the steps, or an error text naming the line.
struct ParsedScript {
    std::vector<WeightStep> steps;
    std::string error;
};
ParsedScript ParseWeightScript(const std::string& text);

// Truck visits for ever: empty bridge, drive on, stand still, drive off. Loads between 8000
// and 49000 kg in steps of 20, from a fixed seed, so every run sees the same trucks.
std::vector<WeightStep> TruckScript(int visits, int standMs);

class WeightProgram {
public:
    WeightProgram(std::vector<WeightStep> steps, int periodMs, std::uint32_t seed = 1);

    // The weight to send at the next tick, or empty for a quiet tick. Advances one period.
    std::optional<int> Next();

private:
    std::vector<WeightStep> m_steps;
    int m_periodMs;
    std::size_t m_index = 0;
    long long m_inStepMs = 0;  // time already spent in m_steps[m_index]
    int m_noise = 0;
    int m_last = 0;
    std::mt19937 m_random;
};

}  // namespace sim
