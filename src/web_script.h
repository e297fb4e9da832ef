// The page's script: the web edition runs a file of input steps (src/player/script.h) when its address
// names one (?script=NAME, fetched by the page from beside itself before the module starts). Its end is
// one log line, so one console line: "script: passed", or the failure ("script line N: ...", or
// "script: " and why it could not run). A shot step's picture goes to whoever drives the browser, as
// console lines (see HandShotToPage in web_script.cpp). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "src/player/script.h"

namespace engine {
class Engine;
class UiSystem;
}  // namespace engine

class WebScript {
  public:
    // The script the page fetched; null when the address names none or it cannot run (its end line
    // logged). `beforeEnd` (may be empty) runs once the last step is over, before the end line.
    static std::unique_ptr<WebScript> Start(engine::Engine& engine, engine::UiSystem& ui,
                                            std::function<void()> beforeEnd);

    WebScript(engine::Engine& engine, engine::UiSystem& ui, std::vector<player::ScriptStep> steps,
              std::function<void()> beforeEnd);

    // After each frame: the current step, and the end line once the last step is over.
    void AfterFrame();

  private:
    engine::Engine& engine_;
    std::function<void()> beforeEnd_;
    player::ScriptRunner runner_;
    bool reported_ = false;
};
