// A preprocessing pass that expands a shader's macros only to count the tokens they make,
// with a budget, so that a few lines defining macros of macros are refused before compiling.
#include "engine/render/ShaderSource.h"

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cc {
namespace {

// Counts the tokens a shader's macros would make without ever building the expanded text. A source
// within the byte limit is cut into logical lines and each line into tokens; directives update the
// macro table in source order, and the code between two directives is counted with the table as it
// stands there. The counting recurses through macro bodies and shares one step counter for the
// whole source. Passing the step or token limit throws OverBudget, which checkShaderSource turns
// into false and a message.
struct Macro {
    bool function = false;
    std::vector<std::string> params;
    std::vector<std::string> body;
};

// Thrown from any depth of the recursion to abandon the count. The text is the middle of the
// message built in checkShaderSource, and only the pointer is kept, so it has to be a string
// literal.
struct OverBudget {
    const char* what;
};

// The tokens of one logical line: identifiers, numbers and single punctuation characters.
std::vector<std::string> tokensOf(const std::string& line) {
    // Operators are not joined: "a+=b2" gives a, +, =, b2. The count can therefore exceed a
    // compiler's own, but a lone "(", ")" or "," is easy to recognise.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        // The cctype functions are undefined for negative values, which a plain char above 127 may
        // be.
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            size_t j = i + 1;
            while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
            out.push_back(line.substr(i, j - i));
            i = j;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))) {
            // Letters and dots stay with the number, a sign does not: "1.0e-5" becomes 1.0e, - and
            // 5.
            size_t j = i + 1;
            while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '.')) ++j;
            out.push_back(line.substr(i, j - i));
            i = j;
        } else {
            out.push_back(std::string(1, line[i]));
            ++i;
        }
    }
    return out;
}

// The source as logical lines: comments out, backslash-newline joined.
std::vector<std::string> logicalLines(const std::string& source) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        // Both characters vanish, so a #define continued over several lines arrives as one line.
        if (c == '\\' && i + 1 < source.size() && source[i + 1] == '\n') {
            ++i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i + 1 < source.size() && source[i + 1] != '\n') ++i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            const size_t end = source.find("*/", i + 2);
            // Stops on the closing slash, which the loop then steps over. An unclosed comment
            // swallows the rest of the source. Newlines inside are dropped too, so a comment does
            // not end a directive.
            i = end == std::string::npos ? source.size() : end + 1;
            line += ' ';
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // The last line may lack a newline; an empty source gives one empty line.
    lines.push_back(line);
    return lines;
}

class Counter {
public:
    // Change it through define and undefine, as a direct edit would leave old counts in _sizes.
    std::map<std::string, Macro> macros;

    // The tokens [begin, end) of `toks` make once expanded; `args` are the counts of the
    // parameters of the macro whose body this is.
    long long expand(const std::vector<std::string>& toks, size_t begin, size_t end,
                     const std::map<std::string, long long>* args) {
        // With "#define A x x" and "#define B A A", the token B counts 4: the first A is counted
        // as 2 from its body and the second is read from _sizes.
        long long total = 0;
        for (size_t i = begin; i < end; ++i) {
            // Token totals alone do not bound the time: macros with empty bodies add nothing to
            // the total but still cost steps.
            if (++_steps > kMaxShaderExpansionSteps) throw OverBudget{"takes too many steps to expand"};
            const std::string& t = toks[i];
            // Parameters come before macros, so a parameter hides a macro of the same name. Its
            // count is already fully expanded and is added without another scan.
            if (args) {
                auto a = args->find(t);
                if (a != args->end()) {
                    total = add(total, a->second);
                    continue;
                }
            }
            auto m = macros.find(t);
            // A macro met inside its own expansion stays a plain token, as in the C preprocessor,
            // which also ends the recursion: "#define A A + 1" counts 3.
            if (m == macros.end() || _active.count(t)) {
                total = add(total, 1);
                continue;
            }
            const Macro& macro = m->second;
            if (!macro.function) {
                // Known once counted: a chain of macros of macros costs one pass per macro.
                auto known = _sizes.find(t);
                if (known == _sizes.end()) {
                    _active.insert(t);
                    const long long size = expand(macro.body, 0, macro.body.size(), nullptr);
                    _active.erase(t);
                    known = _sizes.emplace(t, size).first;
                }
                total = add(total, known->second);
                continue;
            }
            // A function-like macro named without a call is left alone and counts as one token.
            if (i + 1 >= end || toks[i + 1] != "(") {
                total = add(total, 1);
                continue;
            }
            // The arguments, split at the commas outside parentheses, each expanded where it stands.
            std::vector<std::pair<size_t, size_t>> ranges;
            size_t start = i + 2, j = i + 2;
            int depth = 0;
            for (; j < end; ++j) {
                // In "F(a,(b,c))" the inner "(" raises depth to 1, so its comma does not split and
                // its ")" only lowers depth; the next ")" meets depth 0 and ends the call with two
                // ranges.
                if (toks[j] == "(") ++depth;
                else if (toks[j] == ")" && depth-- == 0) break;
                else if (toks[j] == "," && depth == 0) {
                    ranges.push_back({start, j});
                    start = j + 1;
                }
            }
            if (j >= end) {  // no closing parenthesis: left as it is
                total = add(total, 1);
                continue;
            }
            ranges.push_back({start, j});
            std::map<std::string, long long> counts;
            // Runs before the name becomes active, so nested calls expand: with "#define F(x) x
            // x", F(F(1)) counts 4. The caller's args are passed on because an argument may name
            // the caller's parameters. Missing arguments count 0 and surplus ones are not counted.
            for (size_t p = 0; p < macro.params.size(); ++p)
                counts[macro.params[p]] = p < ranges.size() ? expand(toks, ranges[p].first, ranges[p].second, args) : 0;
            _active.insert(t);
            total = add(total, expand(macro.body, 0, macro.body.size(), &counts));
            _active.erase(t);
            i = j;
        }
        return total;
    }

    // A definition changes what the macros count.
    void define(const std::string& name, Macro macro) {
        macros[name] = std::move(macro);
        // All counts go, not just this name's, since other bodies may use it.
        _sizes.clear();
    }
    void undefine(const std::string& name) {
        macros.erase(name);
        _sizes.clear();
    }

private:
    std::map<std::string, long long> _sizes;
    static long long add(long long a, long long b) {
        // Both operands are at most the limit, so the sum cannot overflow. Reaching the limit
        // exactly is allowed.
        if (a + b > kMaxShaderExpandedTokens) throw OverBudget{"expands to too many tokens"};
        return a + b;
    }
    // Never reset, so the step budget covers the whole source and not each call.
    long long _steps = 0;
    std::set<std::string> _active;
};

} // namespace

bool checkShaderSource(const std::string& source, std::string* why) {
    if (source.size() > kMaxShaderSourceBytes) {
        if (why) *why = "the shader source is larger than " + std::to_string(kMaxShaderSourceBytes) + " bytes";
        return false;
    }
    Counter counter;
    long long total = 0;
    // The code between two directives is expanded as one stream: a call may span lines.
    std::vector<std::string> code;
    auto flush = [&] {
        // The total also runs across stretches of code, so many moderate ones together can pass
        // the budget.
        total += counter.expand(code, 0, code.size(), nullptr);
        code.clear();
        if (total > kMaxShaderExpandedTokens) throw OverBudget{"expands to too many tokens"};
    };
    try {
        for (const std::string& line : logicalLines(source)) {
            std::vector<std::string> toks = tokensOf(line);
            if (toks.empty()) continue;
            if (toks[0] == "#") {
                // The code gathered so far must be counted before the directive changes the table.
                flush();
                if (toks.size() >= 3 && toks[1] == "define") {
                    Macro macro;
                    size_t at = 3;
                    // A function-like macro has its '(' right after the name, with no space.
                    const size_t name = line.find(toks[2], line.find("define") + 6);
                    if (toks.size() > 3 && toks[3] == "(" && name != std::string::npos &&
                        name + toks[2].size() < line.size() && line[name + toks[2].size()] == '(') {
                        macro.function = true;
                        for (at = 4; at < toks.size() && toks[at] != ")"; ++at)
                            if (toks[at] != ",") macro.params.push_back(toks[at]);
                        // Steps over the ")". If there was none, at ends beyond the tokens and the
                        // body stays empty.
                        ++at;
                    }
                    if (at < toks.size()) macro.body.assign(toks.begin() + static_cast<std::ptrdiff_t>(at), toks.end());
                    counter.define(toks[2], std::move(macro));
                } else if (toks.size() >= 3 && toks[1] == "undef") {
                    counter.undefine(toks[2]);
                } else if (toks.size() >= 2 && (toks[1] == "if" || toks[1] == "elif")) {
                    // The count is dropped, but the limits still apply while it is made.
                    // Conditions are not evaluated: the code and definitions of each branch are
                    // taken.
                    counter.expand(toks, 2, toks.size(), nullptr);
                }
                continue;
            }
            code.insert(code.end(), toks.begin(), toks.end());
        }
        // The code after the last directive has nothing else to trigger its count.
        flush();
    } catch (const OverBudget& over) {
        if (why) *why = std::string("the shader's macros ") + over.what + " (the budget is " +
                        std::to_string(kMaxShaderExpandedTokens) + " tokens)";
        return false;
    }
    return true;
}

} // namespace cc
