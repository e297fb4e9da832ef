/*
 * Turns the text of an input script into a list of steps and replays them against the UI, frame by
 * frame. ParseScript cuts each row into tokens and checks the arguments, so that a malformed row
 * throws before any input is sent. ScriptRunner keeps its place in next_ and current_: AfterFrame
 * hands the current step to Advance, which does what the step can do in this frame and tells
 * whether it is over. A step that fails while running does not throw; Fail stores the message and
 * sets finished_, which ends the run.
 */
#include "src/player/script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/app/engine.h"
#include "engine/gfx/keys.h"
#include "engine/ui/ui_system.h"

namespace player {

namespace {

// The flag outlives the quotes themselves because the grammar needs it: numbers refuse quoted
// tokens, and label texts demand them.
struct Token {
    std::string text;
    bool quoted = false;
};

// `text` as a script writes it inside double quotes: a quote and a backslash escaped, and every control
// character as \n, \t, \r or \xNN, so that a log line holds no raw control byte and can be pasted back.
std::string Escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Unsigned, so that bytes of 0x80 and above, such as those of UTF-8 text, do not compare
        // as below 0x20 and go out unchanged.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string Quoted(std::string_view text) {
    return "\"" + Escaped(text) + "\"";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The character an escape in double quotes stands for, reading it from text[i] (after the backslash)
// on; -1 when text[i] starts no escape, and the backslash is then an ordinary character.
int Unescape(std::string_view text, size_t& i) {
    if (i >= text.size()) {
        return -1;
    }
    switch (text[i]) {
        case '"':
        case '\\':
            return static_cast<unsigned char>(text[i++]);
        case 'n':
            ++i;
            return '\n';
        case 't':
            ++i;
            return '\t';
        case 'r':
            ++i;
            return '\r';
        case 'x':
            // i stands on the x, so both digits must exist after it. For \x41 the value is 4 * 16
            // + 1 = 65 and i moves past three characters; for \x4G i stays put, and the backslash
            // and what follows are kept as written.
            if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
                int value = HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]);
                i += 3;
                return value;
            }
            return -1;
        default:
            return -1;
    }
}

[[noreturn]] void Refuse(int line, const std::string& why) {
    throw ScriptError("script line " + std::to_string(line) + ": " + why);
}

// Splits one row at blanks. A # starts a comment only where a token could begin, so a#b is one
// word. A carriage return outside quotes counts as a blank, which lets rows ending in \r\n parse
// like the others.
std::vector<Token> Tokenize(std::string_view text, int line) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token token{{}, true};
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char d = text[i++];
                // Unescape moves i past what it reads, so an escaped quote does not reach the test
                // for the closing one. Zero is a valid result, from \x00, hence the comparison
                // with >= 0.
                if (int escaped = d == '\\' ? Unescape(text, i) : -1; escaped >= 0) {
                    token.text += static_cast<char>(escaped);
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    token.text += d;
                }
            }
            if (!closed) {
                Refuse(line, "the text in double quotes has no closing quote");
            }
            tokens.push_back(std::move(token));
        } else {
            Token token;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
                token.text += text[i++];
            }
            tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

// "Escape, Backspace and Back".
std::string KeyNamesText() {
    const auto& names = engine::KeyNames();
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        out += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

// Accepts a token only when strtod uses up all of it, so 5s is refused. errno catches a value out
// of range, such as 1e999, and isfinite catches inf and nan, which strtod reads as numbers.
double Number(const Token& token, int line, const char* what) {
    const char* begin = token.text.c_str();
    char* end = nullptr;
    errno = 0;
    double value = token.quoted ? NAN : std::strtod(begin, &end);
    if (token.quoted || token.text.empty() || end != begin + token.text.size() || errno != 0 ||
        !std::isfinite(value) || value < 0) {
        Refuse(line, std::string(what) + " must be a number of 0 or more, not " + Quoted(token.text));
    }
    return value;
}

// Window points, or a percentage of the window ("50%", from 0% to 100%).
ScriptCoordinate Coordinate(const Token& token, int line, const char* what) {
    if (token.quoted || token.text.size() < 2 || token.text.back() != '%') {
        return {static_cast<float>(Number(token, line, what)), false};
    }
    const std::string digits = token.text.substr(0, token.text.size() - 1);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(digits.c_str(), &end);
    // A negated range, so that nan, which fails both comparisons, is refused as well. 50% is
    // stored as 50, not 0.5; ScreenX and ScreenY divide by 100.
    if (end != digits.c_str() + digits.size() || errno != 0 || !(value >= 0 && value <= 100)) {
        Refuse(line, std::string(what) + " must be a percentage from 0% to 100%, not " + Quoted(token.text));
    }
    return {static_cast<float>(value), true};
}

}  // namespace

// Counts blank and comment rows too, so that the line kept in each step matches the file. A text
// without steps gives an empty list, which the runner takes as finished.
std::vector<ScriptStep> ParseScript(std::string_view text) {
    std::vector<ScriptStep> steps;
    int line = 0;
    size_t start = 0;
    // Less than or equal, since after a final newline start equals the size; that last row is
    // empty and yields no tokens.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view row =
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        ++line;
        std::vector<Token> t = Tokenize(row, line);
        if (!t.empty()) {
            const std::string& name = t[0].text;
            const size_t args = t.size() - 1;
            ScriptStep step;
            step.line = line;
            // Has to run before t[1] and later tokens are read, as it proves that they exist; tap
            // X Y relies on its own test of args instead.
            auto needs = [&](size_t n, const char* form) {
                if (t[0].quoted || args != n) {
                    Refuse(line, name + " takes " + form + "; write it as: " + name + " " + form);
                }
            };
            auto text1 = [&](const char* form) {
                needs(1, form);
                if (!t[1].quoted) {
                    Refuse(line, name + " takes a text in double quotes, not " + Escaped(t[1].text));
                }
                step.text = t[1].text;
            };
            if (name == "wait") {
                needs(1, "SECONDS");
                step.kind = ScriptStep::Kind::Wait;
                step.seconds = Number(t[1], line, "SECONDS");
            } else if (name == "tap" && args == 2) {
                // The count decides before the text form is tried: tap 10 20 is a point, and tap
                // "a" "b" fails in Coordinate because its tokens are quoted. Any other count goes
                // to the text form below, whose message names both forms.
                step.kind = ScriptStep::Kind::TapPoint;
                step.x1 = Coordinate(t[1], line, "X");
                step.y1 = Coordinate(t[2], line, "Y");
            } else if (name == "tap") {
                step.kind = ScriptStep::Kind::TapText;
                text1("\"TEXT\" (or X Y)");
            } else if (name == "drag") {
                needs(5, "X1 Y1 X2 Y2 SECONDS");
                step.kind = ScriptStep::Kind::Drag;
                step.x1 = Coordinate(t[1], line, "X1");
                step.y1 = Coordinate(t[2], line, "Y1");
                step.x2 = Coordinate(t[3], line, "X2");
                step.y2 = Coordinate(t[4], line, "Y2");
                step.seconds = Number(t[5], line, "SECONDS");
            } else if (name == "key") {
                needs(1, "NAME");
                step.kind = ScriptStep::Kind::Key;
                step.text = t[1].text;
                std::optional<int> code = engine::KeyCodeNamed(step.text);
                if (!code) {
                    Refuse(line, "unknown key " + Quoted(step.text) + "; the keys are " + KeyNamesText());
                }
                step.key = *code;
            } else if (name == "expect") {
                step.kind = ScriptStep::Kind::Expect;
                text1("\"TEXT\"");
            } else if (name == "expect-not") {
                step.kind = ScriptStep::Kind::ExpectNot;
                text1("\"TEXT\"");
            } else if (name == "shot") {
                needs(1, "FILE");
                step.kind = ScriptStep::Kind::Shot;
                step.text = t[1].text;
                if (step.text.empty()) {
                    Refuse(line, "shot takes a file name");
                }
            } else {
                Refuse(line, "unknown step " + Quoted(name) +
                                 "; the steps are wait, tap, drag, key, expect, expect-not and shot");
            }
            steps.push_back(std::move(step));
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return steps;
}

// The bytes are taken unchanged. An empty file makes the << fail on the string stream, which still
// yields an empty text and so no steps.
std::vector<ScriptStep> LoadScript(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ScriptError(std::string("cannot be read: ") + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScript(text.str());
}

// Keeps pointers to the engine and the UI, so both must outlive the runner.
ScriptRunner::ScriptRunner(engine::Engine& engine, engine::UiSystem& ui, std::vector<ScriptStep> steps,
                           ShotTaker takeShot)
    : engine_(&engine), ui_(&ui), steps_(std::move(steps)), takeShot_(std::move(takeShot)) {
    if (!takeShot_) {
        takeShot_ = [](engine::UiSystem& shown, const std::string& file) {
            return shown.SaveScreenshot(file);
        };
    }
    finished_ = steps_.empty();
}

void ScriptRunner::AfterFrame() {
    if (finished_) {
        return;
    }
    double now = engine_->UnscaledTimeSinceStart();
    // Steps that end at once run on in the same frame; input waits for the frame that delivers it.
    while (next_ < steps_.size() && !finished_) {
        const ScriptStep& step = steps_[next_];
        if (!current_) {
            current_ = Progress{now};
        }
        if (!Advance(step, now - current_->start)) {
            // A wait needs a frame when it ends; every other step looks at each frame.
            if (!finished_ && step.kind == ScriptStep::Kind::Wait) {
                // A wait of 0.5 s begun at 2.0 asks for a frame at 2.5, so the loop need not run
                // frames for it until then.
                engine_->RequestFrameAt(current_->start + step.seconds);
            } else {
                engine_->RequestFrame();
            }
            return;
        }
        // Dropping the progress puts the next step back at Phase::Press with a start of its own. A
        // failed expect-not or shot also comes through here; the loop condition then stops on
        // finished_.
        current_.reset();
        ++next_;
    }
    finished_ = true;
}

bool ScriptRunner::Advance(const ScriptStep& step, double elapsed) {
    using Kind = ScriptStep::Kind;
    switch (step.kind) {
        case Kind::Wait:
            return elapsed >= step.seconds;
        case Kind::TapText:
        case Kind::TapPoint:
            return Tap(step, elapsed);
        case Kind::Drag:
            return Drag(step, elapsed);
        case Kind::Key:
            return PressKey(step);
        case Kind::Expect:
            return Expect(step, elapsed);
        case Kind::ExpectNot:
            return ExpectNot(step);
        case Kind::Shot:
            // Fonts still on their way would leave boxes in the picture: it waits for them.
            return ui_->Fonts().PendingFonts() == 0 && Shot(step);
    }
    return true;
}

// Sends one event a call, so that press and release fall in different frames. With the label there
// at once, the first call presses, the second releases and the third returns true. The place is
// kept in current_, so the release lands where the press did even if the label has moved.
bool ScriptRunner::Tap(const ScriptStep& step, double elapsed) {
    Progress& at = *current_;
    switch (at.phase) {
        case Phase::Press:
            if (step.kind == ScriptStep::Kind::TapText) {
                if (!LookFor(step, elapsed, at.atX, at.atY)) {
                    return false;
                }
            } else {
                at.atX = ScreenX(step.x1);
                at.atY = ScreenY(step.y1);
            }
            ui_->PointerDown(at.atX, at.atY);
            at.phase = Phase::Release;
            return false;
        case Phase::Move:  // a tap does not move
        case Phase::Release:
            ui_->PointerUp(at.atX, at.atY);
            at.phase = Phase::Done;
            return false;
        case Phase::Done:
            break;
    }
    return true;
}

// The end points are worked out anew in each call, so percentages follow a window resized during
// the drag. Time runs from the frame of the press, not of the first move.
bool ScriptRunner::Drag(const ScriptStep& step, double elapsed) {
    const float x1 = ScreenX(step.x1), y1 = ScreenY(step.y1), x2 = ScreenX(step.x2), y2 = ScreenY(step.y2);
    Phase& phase = current_->phase;
    switch (phase) {
        case Phase::Press:
            ui_->PointerDown(x1, y1);
            phase = Phase::Move;
            return false;
        case Phase::Move: {
            // A drag of 0 seconds counts as complete, which avoids dividing by zero and still
            // sends one move to the end. Over 2 s from x 100 to 300, an elapsed 0.5 s gives t =
            // 0.25 and x = 150.
            double t = step.seconds > 0 ? elapsed / step.seconds : 1;
            if (t >= 1) {
                ui_->PointerMove(x2, y2);
                phase = Phase::Release;
            } else {
                auto f = static_cast<float>(t);
                ui_->PointerMove(x1 + (x2 - x1) * f, y1 + (y2 - y1) * f);
            }
            return false;
        }
        case Phase::Release:
            ui_->PointerUp(x2, y2);
            phase = Phase::Done;
            return false;
        case Phase::Done:
            break;
    }
    return true;
}

// Sends the key on the first call and ends on the second, so that the next step starts a frame
// later.
bool ScriptRunner::PressKey(const ScriptStep& step) {
    if (current_->phase == Phase::Press) {
        ui_->Key(step.key);
        current_->phase = Phase::Done;
        return false;
    }
    return true;
}

bool ScriptRunner::Expect(const ScriptStep& step, double elapsed) {
    float x = 0, y = 0;
    return LookFor(step, elapsed, x, y);
}

// Judges the one frame it is given and does not wait for a label to go away; a script that needs
// time for that puts a wait before it. It returns true after a failure as well: the result means
// over, not passed.
bool ScriptRunner::ExpectNot(const ScriptStep& step) {
    float x = 0, y = 0;
    if (FindLabel(step.text, x, y)) {
        Fail(step, "a visible label reads " + Quoted(step.text) + "; saw " + SeenLabels());
    }
    return true;
}

bool ScriptRunner::Shot(const ScriptStep& step) {
    if (!takeShot_(*ui_, step.text)) {
        Fail(step, "the screenshot could not be saved to " + Quoted(step.text) + " (the log says why)");
    }
    return true;
}

// Looks before it checks the time, so a label found in the first frame past the limit still
// counts. False means either still waiting or failed; finished_ tells them apart. The 10 s in the
// message is spelled out and has to change together with kFindSeconds.
bool ScriptRunner::LookFor(const ScriptStep& step, double elapsed, float& x, float& y) {
    if (FindLabel(step.text, x, y)) {
        return true;
    }
    if (elapsed >= kFindSeconds) {
        Fail(step, "no visible label read " + Quoted(step.text) + " within 10 s; saw " + SeenLabels());
    }
    return false;
}

void ScriptRunner::Fail(const ScriptStep& step, const std::string& what) {
    // Indexed by the value of Kind, so the order must follow the enum; tap stands twice, for
    // TapText and TapPoint.
    static const char* const kNames[] = {"wait", "tap", "tap", "drag", "key", "expect", "expect-not", "shot"};
    std::string shown = kNames[static_cast<int>(step.kind)];
    if (step.kind == ScriptStep::Kind::TapText || step.kind == ScriptStep::Kind::Expect ||
        step.kind == ScriptStep::Kind::ExpectNot) {
        shown += " " + Quoted(step.text);
    } else if (step.kind == ScriptStep::Kind::Key) {
        shown += " " + step.text;
    }
    failure_ = "script line " + std::to_string(step.line) + ": " + shown + ": " + what;
    finished_ = true;
}

// Goes through all the labels without stopping at a match, so the last one wins. x and y are left
// alone when nothing matches.
bool ScriptRunner::FindLabel(const std::string& text, float& x, float& y) const {
    bool found = false;
    for (const auto& label : ui_->VisibleLabels()) {
        if (label.text == text) {
            x = label.centre.x;  // later labels are drawn on top
            y = label.centre.y;
            found = true;
        }
    }
    return found;
}

std::string ScriptRunner::SeenLabels() const {
    std::string seen;
    for (const auto& label : ui_->VisibleLabels()) {
        if (!label.text.empty()) {
            seen += (seen.empty() ? "" : ", ") + Quoted(label.text);
        }
    }
    return seen.empty() ? "no label" : seen;
}

float ScriptRunner::ScreenX(ScriptCoordinate x) const {
    return x.percent ? x.value / 100 * ui_->ScreenSize().x : x.value;
}

// Script points count down from the top, screen pixels up from the bottom, so the value is taken
// from the height: with a height of 600, both 150 and 25% give 450.
float ScriptRunner::ScreenY(ScriptCoordinate y) const {
    const float height = ui_->ScreenSize().y;
    return height - (y.percent ? y.value / 100 * height : y.value);
}

}  // namespace player
