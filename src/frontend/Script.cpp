/*
 * Turns a script's text into a list of steps, one for each line that is not blank or a '#'
 * comment, and checks each step against a fixed table of commands and their argument shapes. Each
 * line is split into bare words and double-quoted texts. The first word names the command, quoted
 * words become the step's texts, and at most one bare word is read as a non-negative number.
 * Parsing stops at the first bad line. The result then holds a message with that line's number and
 * text, and no steps.
 */
#include "frontend/Script.h"

#include <charconv>
#include <map>

#include <fmt/format.h>

namespace ridenear::frontend {

namespace {

// Argument shape of a command: how many quoted texts it must have, and whether it takes a bare
// number.
struct Shape {
    int texts;     // quoted arguments required
    int numbers;   // 0: none, 1: required, 2: optional
};

// Keyed by the first word of a line. For example, wait-for is {1, 2}, so both `wait-for "Done" 5`
// and `wait-for "Done"` parse, while `wait` must have a number and no text.
const std::map<std::string, Shape, std::less<>>& commands() {
    static const std::map<std::string, Shape, std::less<>> table = {
        {"tap", {1, 0}},       {"tap-cell", {0, 1}},   {"type", {1, 0}},       {"swipe-left", {1, 0}},
        {"pull-to-refresh", {0, 0}}, {"back", {0, 0}}, {"wait-for", {1, 2}},   {"wait", {0, 1}},
        {"expect", {1, 0}},    {"expect-not", {1, 0}}, {"shot", {0, 0}},       {"print", {0, 0}},
        {"scroll-to", {1, 0}}, {"sign-in", {2, 0}}, {"turn", {1, 0}},
        {"tap-picture", {1, 0}}, {"pick-picture", {1, 0}}, {"choose", {1, 0}},
        {"toggle", {1, 0}},    {"slide", {1, 0}},    {"increment", {1, 2}},  {"decrement", {1, 2}},
    };
    return table;
}

// '\n' is absent because lines are already split on it; '\r' counts as space, so CRLF scripts
// parse the same as LF ones.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

ScriptParseResult parseScript(std::string_view text) {
    ScriptParseResult result;
    int lineNumber = 0;
    std::size_t pos = 0;
    // `<=` lets a last line with no trailing newline still be read; a non-empty error ends the
    // loop.
    while (pos <= text.size() && result.error.empty()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        std::size_t i = 0;
        while (i < line.size() && isSpace(line[i])) {
            ++i;
        }
        // Skipped lines are still counted, so reported line numbers match the file.
        if (i == line.size() || line[i] == '#') {
            if (end == text.size()) {
                break;
            }
            continue;
        }
        ScriptStep step;
        step.line = lineNumber;
        // Kept from the first non-space character with trailing spaces removed; error messages
        // quote this text.
        step.source = std::string(line.substr(i));
        while (!step.source.empty() && isSpace(step.source.back())) {
            step.source.pop_back();
        }
        const auto fail = [&](const std::string& why) {
            result.error = fmt::format("line {}: {}: {}", lineNumber, why, step.source);
        };
        // Words and quoted texts.
        std::vector<std::string> words;
        std::vector<bool> quoted;
        while (i < line.size()) {
            if (isSpace(line[i])) {
                ++i;
                continue;
            }
            if (line[i] == '"') {
                std::string value;
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    const char c = line[i++];
                    // A backslash takes the next character literally, except that `\n` becomes a
                    // newline, so `"say \"hi\""` yields: say "hi".
                    if (c == '\\' && i < line.size()) {
                        const char n = line[i++];
                        value += n == 'n' ? '\n' : n;
                    } else if (c == '"') {
                        closed = true;
                        break;
                    } else {
                        value += c;
                    }
                }
                // A line that ends inside quotes is rejected instead of taking the rest of the
                // line as the text.
                if (!closed) {
                    fail("unterminated quoted text");
                    break;
                }
                words.push_back(std::move(value));
                quoted.push_back(true);
            } else {
                std::size_t start = i;
                while (i < line.size() && !isSpace(line[i])) {
                    ++i;
                }
                words.emplace_back(line.substr(start, i - start));
                quoted.push_back(false);
            }
        }
        if (!result.error.empty()) {
            break;
        }
        // `words` cannot be empty here, because the line has a non-space character that is not
        // '#'.
        step.command = words.front();
        auto it = commands().find(step.command);
        // A quoted first word such as `"tap"` is not a command, even when its text matches one.
        if (it == commands().end() || quoted.front()) {
            fail("unknown step");
            break;
        }
        const Shape shape = it->second;
        std::vector<std::string> bare;
        for (std::size_t w = 1; w < words.size(); ++w) {
            (quoted[w] ? step.texts : bare).push_back(words[w]);
        }
        // shot's table entry says no texts, but it needs exactly one file name, so `shot out.png`
        // is treated like `shot "out.png"`.
        if (step.command == "shot" && step.texts.empty() && bare.size() == 1) {
            // A file name may be written without quotes.
            step.texts.push_back(bare.front());
            bare.clear();
        }
        const int wantTexts = step.command == "shot" ? 1 : shape.texts;
        if (static_cast<int>(step.texts.size()) != wantTexts) {
            fail(wantTexts == 0   ? "takes no quoted text"
                 : wantTexts == 1 ? "needs one quoted text"
                                  : fmt::format("needs {} quoted texts", wantTexts));
            break;
        }
        // At most one bare word is allowed, and only for commands whose shape takes a number.
        if (bare.size() > 1 || (!bare.empty() && shape.numbers == 0)) {
            fail("unexpected argument");
            break;
        }
        if (!bare.empty()) {
            double value = 0;
            const auto& word = bare.front();
            // The whole word must parse: `5s` and `-1` fail, while `0.5` gives 0.5.
            auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
            if (ec != std::errc() || ptr != word.data() + word.size() || value < 0) {
                fail("not a number");
                break;
            }
            step.number = value;
        } else if (shape.numbers == 1) {
            fail("needs a number");
            break;
        }
        result.steps.push_back(std::move(step));
        if (end == text.size()) {
            break;
        }
    }
    // Steps parsed before the bad line are dropped, so a failed parse never returns part of a
    // script.
    if (!result.error.empty()) {
        result.steps.clear();
    }
    return result;
}

}  // namespace ridenear::frontend
