// Frames and weight programs of the simulated indicator.
#include <gtest/gtest.h>

#include "sim/indicator_frames.h"
#include "sim/indicator_script.h"

namespace sim {
namespace {

// The frame is value-initialized, so any bytes after the listed values stay zero.
IndicatorFrame Bytes(std::initializer_list<int> values) {
    IndicatorFrame f{};
    std::size_t i = 0;
    for (int v : values) f[i++] = static_cast<std::uint8_t>(v);
    return f;
}

struct FrameCase {
    const char* name;
    IndicatorModel model;
    int kg;
    IndicatorFrame expected;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTest, MatchesIndicatorBytes) {
    EXPECT_EQ(EncodeFrame(GetParam().model, GetParam().kg), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTest,
    ::testing::Values(
        // Frames recorded from real indicators.
        FrameCase{"Yh1560", IndicatorModel::kYhA9, 1560,
                  Bytes({0x02, 0x2B, 0x30, 0x30, 0x31, 0x35, 0x36, 0x30, 0x30, 0x31, 0x39, 0x03})},
        FrameCase{"Kl1560", IndicatorModel::kKlD2008, 1560,
                  Bytes({0x02, 0x2B, 0x30, 0x30, 0x31, 0x35, 0x36, 0x30, 0x30, 0x31, 0x39, 0x03})},
        FrameCase{"YhZero", IndicatorModel::kYhA9, 0,
                  Bytes({0x02, 0x2B, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x42, 0x03})},
        FrameCase{"SixDigits", IndicatorModel::kYhA9, 123456,
                  Bytes({0x02, '+', '1', '2', '3', '4', '5', '6', '0', '1', 'C', 0x03})},
        FrameCase{"Negative", IndicatorModel::kKlD2008, -20,
                  Bytes({0x02, '-', '0', '0', '0', '0', '2', '0', '0', '1', 'F', 0x03})},
        FrameCase{"ClampedHigh", IndicatorModel::kYhA9, 1234567,
                  Bytes({0x02, '+', '9', '9', '9', '9', '9', '9', '0', '1', 'B', 0x03})}),
    [](const auto& p) { return std::string(p.param.name); });

// Model names match regardless of case; an unknown name and the empty string both give nullopt.
TEST(IndicatorModelTest, NamesIgnoreCase) {
    EXPECT_EQ(ParseIndicatorModel("yh_a9"), IndicatorModel::kYhA9);
    EXPECT_EQ(ParseIndicatorModel("KL_D2008"), IndicatorModel::kKlD2008);
    EXPECT_EQ(ParseIndicatorModel("XK3190"), std::nullopt);
    EXPECT_EQ(ParseIndicatorModel(""), std::nullopt);
}

constexpr int kQuiet = -1000000;  // stands for a tick without a frame

struct ProgramCase {
    const char* name;
    const char* script;
    std::vector<int> expected;  // the first ticks at 100 ms
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramTest : public ::testing::TestWithParam<ProgramCase> {};

// Each Next() is one 100 ms tick; a tick without a frame (nullopt) is recorded as kQuiet.
TEST_P(ProgramTest, FollowsScript) {
    const ParsedScript parsed = ParseWeightScript(GetParam().script);
    ASSERT_EQ(parsed.error, "");
    WeightProgram program(parsed.steps, 100);
    std::vector<int> got;
    for (std::size_t i = 0; i < GetParam().expected.size(); ++i) {
        got.push_back(program.Next().value_or(kQuiet));
    }
    EXPECT_EQ(got, GetParam().expected);
}

// Ramp: 400 ms at 100 ms ticks is four ticks rising by 1000/4 = 250 from 0, then the steady 1000.
// SteadyThenHeld shows the last step being held past its 200 ms, Repeat restarts from the first
// step, and a step of 0 ms gives no tick.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramTest,
    ::testing::Values(
        ProgramCase{"SteadyThenHeld", "steady 1560 200\n", {1560, 1560, 1560, 1560}},
        ProgramCase{"Ramp", "ramp 0 1000 400\nsteady 1000 100", {0, 250, 500, 750, 1000, 1000}},
        ProgramCase{"RampDown", "ramp 800 0 400\nzero 100", {800, 600, 400, 200, 0, 0}},
        ProgramCase{"PauseIsQuiet", "steady 5 100\npause 200\nzero 100", {5, kQuiet, kQuiet, 0, 0}},
        ProgramCase{"Repeat", "steady 1 100\nsteady 2 200\nrepeat", {1, 2, 2, 1, 2, 2, 1}},
        ProgramCase{
            "CommentsAndBlankLines", "# truck\n\n  steady 7 100  # on\nzero 100\n", {7, 0, 0}},
        ProgramCase{"ZeroLengthStepsSkipped", "steady 9 0\nsteady 3 100\n", {3, 3}}),
    [](const auto& p) { return std::string(p.param.name); });

struct BadScriptCase {
    const char* name;
    const char* script;
    const char* error;
};

void PrintTo(const BadScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class BadScriptTest : public ::testing::TestWithParam<BadScriptCase> {};

// A rejected script keeps no steps at all, and its error starts with the number of the bad line,
// or with the no-steps message when only comments remain.
TEST_P(BadScriptTest, NamesTheLine) {
    const ParsedScript parsed = ParseWeightScript(GetParam().script);
    EXPECT_TRUE(parsed.steps.empty());
    EXPECT_EQ(parsed.error.rfind(GetParam().error, 0), 0u) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScriptTest,
    ::testing::Values(BadScriptCase{"UnknownWord", "steady 1 100\njump 5\n", "line 2"},
                      BadScriptCase{"MissingNumber", "ramp 0 100\n", "line 1"},
                      BadScriptCase{"ExtraWord", "zero 100 200\n", "line 1"},
                      BadScriptCase{"NegativeTime", "steady 5 -1\n", "line 1"},
                      BadScriptCase{"NegativeNoise", "noise -3\n", "line 1"},
                      BadScriptCase{"Empty", "# nothing\n", "the script has no steps"}),
    [](const auto& p) { return std::string(p.param.name); });

// steady 1000 for 10000 ms covers 100 ticks, so every reading checked here is inside it and must
// stay within 4 kg of 1000 and vary at least once; the zero step that follows must read exactly 0
// every time.
TEST(ProgramTest, NoiseStaysWithinBoundsAndSparesZero) {
    const ParsedScript parsed = ParseWeightScript("noise 4\nsteady 1000 10000\nzero 1000\n");
    ASSERT_EQ(parsed.error, "");
    WeightProgram program(parsed.steps, 100);
    bool varied = false;
    for (int i = 0; i < 100; ++i) {
        const int kg = program.Next().value_or(kQuiet);
        EXPECT_GE(kg, 996);
        EXPECT_LE(kg, 1004);
        varied = varied || kg != 1000;
    }
    EXPECT_TRUE(varied);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(program.Next(), 0);
}

// A truck visit must give the station what it needs: a run of readings within 10 kg long
// enough for a stability window of 100, then readings back to exactly zero.
TEST(TruckTest, EachVisitStandsStillThenClears) {
    // At most 600 ticks, stopping after two visits. A nonzero reading within 6 kg of the anchor
    // extends the run; any other reading starts a new run anchored at itself. When the weight
    // returns to 0 after a load, the longest run must reach 140 ticks (14 s at 100 ms) with its
    // anchor between 7997 and 49003 kg.
    WeightProgram program(TruckScript(2, 15000), 100);
    int visits = 0, run = 0, longestRun = 0, anchor = 0, standing = 0;
    bool loaded = false;
    for (int i = 0; i < 2 * 300 && visits < 2; ++i) {
        const int kg = program.Next().value_or(kQuiet);
        ASSERT_NE(kg, kQuiet);
        if (kg != 0 && std::abs(kg - anchor) <= 6) {
            ++run;
        } else {
            anchor = kg;
            run = 1;
        }
        if (kg != 0 && run > longestRun) {
            longestRun = run;
            standing = anchor;
        }
        if (kg != 0) loaded = true;
        if (kg == 0 && loaded) {
            EXPECT_GE(longestRun, 140);
            EXPECT_GE(standing, 8000 - 3);
            EXPECT_LE(standing, 49000 + 3);
            ++visits;
            loaded = false;
            longestRun = 0;
        }
    }
    EXPECT_EQ(visits, 2);
}

}  // namespace
}  // namespace sim
