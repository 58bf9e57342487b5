/*
 * Implements the option parser. Each registration adds an Option holding a name, whether it takes
 * a value, and a handler that stores the value or returns an error text. Parse walks argv once,
 * matching each word against those Options by name and calling the handler. The first problem or
 * help request ends parsing with the exit status from Fail or Help; otherwise Parse returns
 * nothing, and Positionals and Seen report what was found, so every option must be registered
 * before Parse.
 */
#include "tools/cli/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace cli {

Parser::Parser(std::string program, std::string usage)
    : m_program(std::move(program)), m_usage(std::move(usage)) {
    // Fail and Help print the usage exactly as stored, so this trailing newline keeps whatever is
    // printed next on its own line.
    if (!m_usage.empty() && m_usage.back() != '\n') m_usage += '\n';
}

void Parser::Flag(const std::string& name, bool* out) {
    m_options.push_back({name, false, [out](const std::string&) {
                             *out = true;
                             return std::string();
                         }});
}

void Parser::Value(const std::string& name, ValueHandler handler) {
    m_options.push_back({name, true, std::move(handler)});
}

void Parser::String(const std::string& name, std::string* out) {
    Value(name, [out](const std::string& v) {
        *out = v;
        return std::string();
    });
}

void Parser::Int(const std::string& name, long min, long max, int* out) {
    Value(name, [name, min, max, out](const std::string& v) {
        const std::optional<long> n = ParseLong(v, min, max);
        if (!n) {
            // The message names the option and the value as given: "--number" with "0" and the
            // range 1 to 100 gives "bad value for --number: 0 (a whole number from 1 to 100)".
            return "bad value for " + name + ": " + v + " (a whole number from " +
                   std::to_string(min) + " to " + std::to_string(max) + ")";
        }
        *out = static_cast<int>(*n);
        return std::string();
    });
}

Parser::Option* Parser::Find(const std::string& name) {
    for (Option& o : m_options) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

bool Parser::Seen(const std::string& name) const {
    for (const Option& o : m_options) {
        if (o.name == name) return o.seen;
    }
    return false;
}

std::optional<int> Parser::Parse(int argc, char** argv) {
    bool onlyPositionals = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // An empty word or a lone "-" is too short to be an option and counts as a positional, as
        // does every word once onlyPositionals is set.
        if (onlyPositionals || word.size() < 2 || word[0] != '-') {
            if (!m_allowPositionals) return Fail("unexpected argument " + word);
            m_positionals.push_back(word);
            if (m_stopAtPositional) onlyPositionals = true;
            continue;
        }
        if (word == "--") {
            // With positionals refused, "--" is an error only when a word follows it; a "--" at
            // the very end is accepted.
            if (!m_allowPositionals && i + 1 < argc)
                return Fail("unexpected argument " + std::string(argv[i + 1]));
            onlyPositionals = true;
            continue;
        }
        if (word == "-h" || word == "--help") return Help();
        std::string name = word;
        std::optional<std::string> value;
        // Only words beginning with "--" are split at their first '='; "--number=" gives an empty
        // value, which still goes to the handler and is judged there.
        if (const auto eq = word.find('='); eq != std::string::npos && word.rfind("--", 0) == 0) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
        }
        Option* option = Find(name);
        if (option == nullptr) return Fail("unknown option " + name);
        if (!option->takesValue && value) return Fail(name + " takes no value");
        if (option->takesValue && !value) {
            if (i + 1 >= argc) return Fail("missing value after " + name);
            // The next word is taken as the value even when it begins with '-', so "--text --flag"
            // sets the text to "--flag".
            value = argv[++i];
        }
        // seen is set before the handler runs, so Seen is true even for an option whose value the
        // handler refused.
        option->seen = true;
        const std::string error = option->apply(value.value_or(std::string()));
        if (!error.empty()) return Fail(error);
    }
    return std::nullopt;
}

int Parser::Fail(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n%s", m_program.c_str(), message.c_str(), m_usage.c_str());
    return 2;
}

int Parser::Help() const {
    std::fputs(m_usage.c_str(), stdout);
    return 0;
}

std::optional<long> ParseLong(const std::string& text, long min, long max) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // end must reach the terminator, so trailing text such as "12x" fails; errno set by strtol
    // catches a number that does not fit in a long.
    if (*end != '\0' || errno != 0 || value < min || value > max) return std::nullopt;
    return value;
}

}  // namespace cli
