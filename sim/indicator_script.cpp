/*
 * Turns script text into steps, builds the truck visit steps and plays a step list one tick at a
 * time. WeightProgram::Next keeps the current step, the time spent in it, the noise amplitude in
 * force and the last weight sent. Noise and repeat steps take no time and only change that state.
 */
#include "sim/indicator_script.h"

#include <sstream>

namespace sim {
namespace {

// Reads the listed integers in order, then demands that nothing is left, so "pause 100 x" and
// "steady 5" both fail. With an empty list it only checks for extra words.
bool ReadInts(std::istringstream& in, std::initializer_list<int*> out) {
    for (int* value : out) {
        if (!(in >> *value)) return false;
    }
    std::string rest;
    return !(in >> rest);
}

}  // namespace

ParsedScript ParseWeightScript(const std::string& text) {
    ParsedScript result;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // The comment is cut before splitting, so a line holding only "# ..." becomes empty and is
        // skipped below.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        WeightStep step;
        bool ok = false;
        if (word == "steady") {
            step.kind = WeightStep::Kind::kSteady;
            ok = ReadInts(in, {&step.from, &step.durationMs});
        } else if (word == "zero") {
            // A zero step keeps from at 0, and Next adds noise only to non-zero weights, so it is
            // never noisy.
            step.kind = WeightStep::Kind::kSteady;
            ok = ReadInts(in, {&step.durationMs});
        } else if (word == "ramp") {
            step.kind = WeightStep::Kind::kRamp;
            ok = ReadInts(in, {&step.from, &step.to, &step.durationMs});
        } else if (word == "pause") {
            step.kind = WeightStep::Kind::kPause;
            ok = ReadInts(in, {&step.durationMs});
        } else if (word == "noise") {
            step.kind = WeightStep::Kind::kNoise;
            ok = ReadInts(in, {&step.from}) && step.from >= 0;
        } else if (word == "repeat") {
            step.kind = WeightStep::Kind::kRepeat;
            ok = ReadInts(in, {});
        }
        // An unknown first word leaves ok false. A failure clears the steps so the caller gets no
        // partial script.
        if (!ok || step.durationMs < 0) {
            result.error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            result.steps.clear();
            return result;
        }
        result.steps.push_back(step);
    }
    if (result.steps.empty()) result.error = "the script has no steps";
    return result;
}

std::vector<WeightStep> TruckScript(int visits, int standMs) {
    using K = WeightStep::Kind;
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> load(400, 2450);  // times 20 kg
    std::vector<WeightStep> steps;
    for (int i = 0; i < visits; ++i) {
        // The draw is 400 to 2450; times 20 it gives 8000 to 49000 kg in 20 kg steps.
        const int kg = load(random) * 20;
        steps.push_back({K::kNoise, 0, 0, 0});
        steps.push_back({K::kSteady, 0, 0, 3000});
        steps.push_back({K::kRamp, 0, kg, 4000});
        steps.push_back({K::kNoise, 3, 0, 0});  // a standing truck rocks a little
        steps.push_back({K::kSteady, kg, 0, standMs});
        steps.push_back({K::kNoise, 0, 0, 0});
        steps.push_back({K::kRamp, kg, 0, 3000});
    }
    steps.push_back({K::kSteady, 0, 0, 2000});
    steps.push_back({K::kRepeat, 0, 0, 0});
    return steps;
}

WeightProgram::WeightProgram(std::vector<WeightStep> steps, int periodMs, std::uint32_t seed)
    : m_steps(std::move(steps)), m_periodMs(periodMs), m_random(seed) {}

std::optional<int> WeightProgram::Next() {
    using K = WeightStep::Kind;
    // Settle on the step that covers this tick, taking zero-length steps on the way.
    std::size_t guard = 0;
    // The guard allows 2 × size + 1 passes, so a list of only zero-time steps, such as "noise 3"
    // then "repeat", cannot loop for ever and falls through to the last weight.
    while (m_index < m_steps.size() && guard++ <= 2 * m_steps.size()) {
        const WeightStep& s = m_steps[m_index];
        if (s.kind == K::kNoise) {
            m_noise = s.from;
        } else if (s.kind == K::kRepeat) {
            m_index = 0;
            m_inStepMs = 0;
            continue;
        } else if (m_inStepMs < s.durationMs) {
            break;
        }
        ++m_index;
        m_inStepMs = 0;
    }
    if (m_index >= m_steps.size() || guard > 2 * m_steps.size()) {
        return m_last;  // after the end: the last weight for ever
    }
    const WeightStep& s = m_steps[m_index];
    // The weight is taken at the tick's start: a 0 to 4000 kg ramp over 4000 ms at 100 ms ticks
    // sends 0, 100, …, 3900, and the full 4000 comes from the next step. The product is computed
    // in long long, and a 0 ms ramp never reaches the division.
    const long long at = m_inStepMs;
    m_inStepMs += m_periodMs;
    if (s.kind == K::kPause) return std::nullopt;
    int kg = s.from;
    if (s.kind == K::kRamp) {
        kg = static_cast<int>(s.from + (static_cast<long long>(s.to) - s.from) * at / s.durationMs);
    }
    // m_last keeps the noisy value, so after the end that one reading repeats unchanged.
    if (m_noise > 0 && kg != 0)
        kg += std::uniform_int_distribution<int>(-m_noise, m_noise)(m_random);
    m_last = kg;
    return kg;
}

}  // namespace sim
