/*
 * Drives cli::Parser through ParseWords. ParseWords registers a flag, a bounded number, and a text
 * option whose handler refuses "bad". It then puts the program name in front, builds a null-ended
 * argv, and captures both standard streams around one Parse call. The tests check three things:
 * every error gives status 2, with the message and the usage on standard error alone; help gives
 * status 0, on standard output; and values, "--" and the two positional modes put each word where
 * it belongs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/cli/cli.h"

namespace {

// What one parse produced: the exit status it asked for, the values and both outputs.
struct Outcome {
    std::optional<int> status;
    bool flag = false;
    // No parse in these tests sets 7, so a number still at 7 shows that --number was never
    // applied.
    int number = 7;
    std::string text;
    std::vector<std::string> positionals;
    std::string out;
    std::string err;
};

// Which positional mode ParseWords turns on: none, AllowPositionals, or StopAtFirstPositional.
enum class Rest { refused, allowed, command };

Outcome ParseWords(std::vector<std::string> words, Rest rest = Rest::refused) {
    Outcome o;
    cli::Parser p("tool", "usage: tool [--flag] [--number N] [--text T]");
    p.Flag("--flag", &o.flag);
    p.Int("--number", 1, 100, &o.number);
    p.Value("--text", [&o](const std::string& v) {
        if (v == "bad") return std::string("bad text");
        o.text = v;
        return std::string();
    });
    if (rest == Rest::allowed) p.AllowPositionals();
    if (rest == Rest::command) p.StopAtFirstPositional();
    // Parse starts at argv[1], so the program name must come first, as on a real command line.
    words.insert(words.begin(), "tool");
    std::vector<char*> argv;
    // argv points into the strings held by words, so words must outlive the Parse call; both live
    // until this function returns.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    o.status = p.Parse(static_cast<int>(words.size()), argv.data());
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    o.positionals = p.Positionals();
    return o;
}

struct ErrorCase {
    std::vector<std::string> words;
    const char* message;
};

TEST(CommandLine, ErrorsNameTheProblemAndShowTheUsageOnStandardError) {
    const std::vector<ErrorCase> cases = {
        {{"--nope"}, "tool: unknown option --nope\n"},
        {{"--number"}, "tool: missing value after --number\n"},
        {{"--number", "0"}, "tool: bad value for --number: 0 (a whole number from 1 to 100)\n"},
        {{"--number", "12x"}, "tool: bad value for --number: 12x (a whole number from 1 to 100)\n"},
        {{"--number="}, "tool: bad value for --number:  (a whole number from 1 to 100)\n"},
        {{"--text", "bad"}, "tool: bad text\n"},
        {{"--flag=1"}, "tool: --flag takes no value\n"},
        {{"stray"}, "tool: unexpected argument stray\n"},
        {{"--", "stray"}, "tool: unexpected argument stray\n"},
    };
    for (const ErrorCase& c : cases) {
        // Labels any failure with the case's first word.
        SCOPED_TRACE(c.words.front());
        const Outcome o = ParseWords(c.words);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, std::string(c.message) + "usage: tool [--flag] [--number N] [--text T]\n");
        EXPECT_EQ(o.out, "");
    }
}

TEST(CommandLine, HelpGoesToStandardOutputAndEndsWithZero) {
    for (const char* word : {"-h", "--help"}) {
        // Help comes after a good flag and before an unknown option; it ends parsing when it is
        // met, so the later error is never reached.
        const Outcome o = ParseWords({"--flag", word, "--nope"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "usage: tool [--flag] [--number N] [--text T]\n");
        EXPECT_EQ(o.err, "");
    }
}

TEST(CommandLine, ValuesBothSpellingsAndPositionals) {
    Outcome o = ParseWords({"--number=42", "--text", "--flag", "--flag"});
    EXPECT_EQ(o.status, std::nullopt);
    EXPECT_EQ(o.number, 42);
    EXPECT_EQ(o.text, "--flag");  // a value may look like an option
    EXPECT_TRUE(o.flag);

    // "-" is too short to be an option, and after "--" even "--number" is a positional, so the
    // number stays 7.
    o = ParseWords({"a", "--flag", "-", "--", "--number"}, Rest::allowed);
    EXPECT_EQ(o.status, std::nullopt);
    EXPECT_TRUE(o.flag);
    EXPECT_EQ(o.positionals, (std::vector<std::string>{"a", "-", "--number"}));
    EXPECT_EQ(o.number, 7);

    // A command to run keeps its own options.
    o = ParseWords({"--flag", "ls", "--number", "5"}, Rest::command);
    EXPECT_EQ(o.status, std::nullopt);
    // From the first positional "ls" onward, "--number 5" belongs to the command, so the parser's
    // own number stays 7.
    EXPECT_EQ(o.positionals, (std::vector<std::string>{"ls", "--number", "5"}));
    EXPECT_EQ(o.number, 7);
}

}  // namespace
