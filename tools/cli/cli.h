#pragma once
// The command-line parser of our tools (vemora-sim, dbgout, Sirelo): one behaviour for all.
//
//   cli::Parser p("vemora-sim indicator", kUsage);
//   p.Flag("--trucks", &trucks);
//   p.Int("--period", 1, 60000, &period);
//   p.Value("--model", [&](const std::string& v) { ... return std::string(); /* or an error */ });
//   if (auto rc = p.Parse(argc, argv)) return *rc;   // --help or an error: exit with *rc
//
// Options are "--name VALUE" or "--name=VALUE"; "-h" and "--help" print the usage on standard
// output and end with 0. Errors print "<program>: <message>" and the usage on standard error
// and end with 2. Words that are not options are positionals (Positionals(), or an error when
// none are allowed); after "--" every word is a positional. Not thread-safe; use it in main.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class Parser {
public:
    // Receives an option's value; returns an empty string when it is good, else the error text.
    using ValueHandler = std::function<std::string(const std::string& value)>;

    Parser(std::string program, std::string usage);

    void Flag(const std::string& name, bool* out);
    void Value(const std::string& name, ValueHandler handler);
    void String(const std::string& name, std::string* out);
    // A whole number in [min, max]; anything else is an error naming the option and the value.
    void Int(const std::string& name, long min, long max, int* out);
    // Words that are not options are collected instead of being refused.
    void AllowPositionals() { m_allowPositionals = true; }
    // Parsing stops at the first positional; it and every word after it are positionals
    // (a command line to run, for example).
    void StopAtFirstPositional() { m_allowPositionals = m_stopAtPositional = true; }

    // Parses argv[1..argc). An exit status when the program should end now (help: 0, error: 2),
    // otherwise nothing.
    std::optional<int> Parse(int argc, char** argv);

    // Reports an error found after parsing (a missing option, a bad combination): prints it
    // with the usage on standard error and returns 2.
    int Fail(const std::string& message) const;
    // Prints the usage on standard output and returns 0.
    int Help() const;

    const std::vector<std::string>& Positionals() const { return m_positionals; }
    // True when the option was given at least once.
    bool Seen(const std::string& name) const;

private:
    struct Option {
        std::string name;
        bool takesValue = false;
        std::function<std::string(const std::string&)> apply;
        bool seen = false;
    };
    Option* Find(const std::string& name);

    std::string m_program;
    std::string m_usage;
    std::vector<Option> m_options;
    std::vector<std::string> m_positionals;
    bool m_allowPositionals = false;
    bool m_stopAtPositional = false;
};

// Parses a whole decimal number in [min, max]; nothing for anything else.
std::optional<long> ParseLong(const std::string& text, long min, long max);

}  // namespace cli
