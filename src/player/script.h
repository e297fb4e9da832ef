// Scripted input for the desktop player: a file of steps replayed through the UI system's input path
// (pointer down, moves, up, and key presses, as a window delivers them), one step after another, between
// frames.
//
// One step a line; "#" starts a comment; texts in double quotes, with \" for a quote, \\ for a
// backslash, and \n, \t, \r or \xNN (two hex digits) for a control character:
//   wait SECONDS                   tap "TEXT"                  tap X Y
//   drag X1 Y1 X2 Y2 SECONDS       key NAME                    expect "TEXT"
//   expect-not "TEXT"              shot FILE
// Points are window points with the origin at the top left, or percentages of the window's width (X)
// and height (Y), such as "50%", so that one script serves windows of every size; on the web the
// window's points are the canvas's device pixels. A label "reads" TEXT when its text is TEXT
// exactly (not its wrapped drawing); it is visible when its object is active and its rectangle's centre
// is on screen and inside every scroll view's viewport above it. tap "TEXT" and expect wait up to
// kFindSeconds for such a label; tap takes the topmost one (drawn last). key presses a named key
// (engine::KeyNames: Escape, Backspace, Back) through the same path as a window's keys. What the
// runner reports quotes texts in that same escaped form, so a failure line holds no raw control
// character. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Engine;
class UiSystem;
}  // namespace engine

namespace player {

// One coordinate of a point: window points, or a percentage of the window's width or height.
struct ScriptCoordinate {
    float value = 0;
    bool percent = false;
};

struct ScriptStep {
    enum class Kind { Wait, TapText, TapPoint, Drag, Key, Expect, ExpectNot, Shot };
    Kind kind = Kind::Wait;
    int line = 0;
    std::string text;  // the label's text, the shot's file, or the key's name
    int key = 0;       // the key's code
    ScriptCoordinate x1, y1, x2, y2;
    double seconds = 0;
};

// A script that cannot run; what() is "script line N: ...", or "cannot be read: <reason>".
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws ScriptError at the first line that is not a step.
std::vector<ScriptStep> ParseScript(std::string_view text);
// Reads and parses the file. Throws ScriptError.
std::vector<ScriptStep> LoadScript(const std::string& path);

class ScriptRunner {
  public:
    static constexpr double kFindSeconds = 10;
    // Takes a shot step's picture of the frame; false when it failed (having logged why). The default
    // saves it to the step's file.
    using ShotTaker = std::function<bool(engine::UiSystem& ui, const std::string& file)>;

    ScriptRunner(engine::Engine& engine, engine::UiSystem& ui, std::vector<ScriptStep> steps,
                 ShotTaker takeShot = {});

    // Runs the current step as far as it goes in this frame; call once after every frame, before the
    // loop waits for the next one (a step that goes on asks the engine for its next frame).
    void AfterFrame();
    bool Finished() const { return finished_; }
    // "script line N: " and what the step looked for and what it saw; empty when every step passed.
    const std::string& Failure() const { return failure_; }

  private:
    // The input the current step sends next: a tap presses, then releases; a drag presses, moves each
    // frame until its time is up, then releases; a key step presses once.
    enum class Phase { Press, Move, Release, Done };
    // The current step, from the frame it began in.
    struct Progress {
        double start = 0;
        Phase phase = Phase::Press;
        float atX = 0, atY = 0;  // where a tap presses and releases, screen pixels
    };

    // Each is true when the current step is over.
    bool Advance(const ScriptStep& step, double elapsed);
    bool Tap(const ScriptStep& step, double elapsed);
    bool Drag(const ScriptStep& step, double elapsed);
    bool PressKey(const ScriptStep& step);
    bool Expect(const ScriptStep& step, double elapsed);
    bool ExpectNot(const ScriptStep& step);
    bool Shot(const ScriptStep& step);

    // Whether a visible label reads the step's text, at x, y; fails the step once kFindSeconds have
    // passed without one.
    bool LookFor(const ScriptStep& step, double elapsed, float& x, float& y);
    void Fail(const ScriptStep& step, const std::string& what);
    // Centre of the topmost visible label reading `text`, screen pixels; false when there is none.
    bool FindLabel(const std::string& text, float& x, float& y) const;
    std::string SeenLabels() const;
    float ScreenX(ScriptCoordinate x) const;
    float ScreenY(ScriptCoordinate y) const;

    engine::Engine* engine_;
    engine::UiSystem* ui_;
    std::vector<ScriptStep> steps_;
    ShotTaker takeShot_;
    size_t next_ = 0;
    std::optional<Progress> current_;  // none between steps
    bool finished_ = false;
    std::string failure_;
};

}  // namespace player
