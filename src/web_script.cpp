#include "src/web_script.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/log.h"
#include "engine/ui/ui_system.h"

namespace {

// clang-format off
// What the page fetched for ?script=NAME, handed over once: 0 the name ("" when there is none), 1 why it
// cannot run ("" when it can), 2 its text (and the page forgets it).
EM_JS(char*, mc_take_script, (int field), {
    const got = Module.mcScript || {name: ""};
    const text = field === 0 ? got.name : field === 1 ? (got.error || "") : (got.text || "");
    if (field === 2) {
        delete Module.mcScript;
    }
    const size = lengthBytesUTF8(text) + 1;
    const at = _malloc(size);
    stringToUTF8(text, at, size);
    return at;
});
// A shot's file goes to the page's driver as console lines "script shot NAME PART/COUNT BASE64" (NAME
// URI-encoded), in parts well under what a console message may carry, and leaves the memory.
EM_JS(void, mc_hand_shot, (const char* name, const char* path), {
    const file = UTF8ToString(path);
    const bytes = FS.readFile(file);
    FS.unlink(file);
    const part = 96 * 1024;  // bytes, a multiple of 3: the parts' base64 joins into the whole's
    const count = Math.max(1, Math.ceil(bytes.length / part));
    const shown = encodeURIComponent(UTF8ToString(name));
    for (let i = 0; i < count; ++i) {
        const slice = bytes.subarray(i * part, (i + 1) * part);
        let binary = "";
        for (let at = 0; at < slice.length; at += 8192) {
            binary += String.fromCharCode.apply(null, slice.subarray(at, at + 8192));
        }
        console.info("script shot " + shown + " " + (i + 1) + "/" + count + " " + btoa(binary));
    }
});
// clang-format on

std::string TakeScriptField(int field) {
    char* text = mc_take_script(field);
    std::string out = text;
    std::free(text);
    return out;
}

// A shot is saved in the module's memory for as long as it takes to hand it on.
bool HandShotToPage(engine::UiSystem& ui, const std::string& file) {
    const std::string path = "/tmp/script-shot.png";
    if (!ui.SaveScreenshot(path)) {
        return false;
    }
    mc_hand_shot(file.c_str(), path.c_str());
    return true;
}

// A name a driver can save in a folder of its own: no folder in it, nothing that names one.
bool PlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<WebScript> WebScript::Start(engine::Engine& engine, engine::UiSystem& ui,
                                            std::function<void()> beforeEnd) {
    const std::string name = TakeScriptField(0);
    if (name.empty()) {
        return nullptr;
    }
    engine::Log& log = engine.GetLog();
    if (std::string error = TakeScriptField(1); !error.empty()) {
        log.Error("script: " + error);
        return nullptr;
    }
    std::vector<player::ScriptStep> steps;
    try {
        steps = player::ParseScript(TakeScriptField(2));
    } catch (const player::ScriptError& e) {
        log.Error(e.what());
        return nullptr;
    }
    // As the desktop refuses a shot it cannot write before the app starts.
    for (const player::ScriptStep& step : steps) {
        if (step.kind == player::ScriptStep::Kind::Shot && !PlainFileName(step.text)) {
            log.Error("script line " + std::to_string(step.line) +
                      ": shot: in a browser a shot is named by a plain file name (no folder, no control "
                      "character)");
            return nullptr;
        }
    }
    log.Info("script " + name + " started, " + std::to_string(steps.size()) + " steps");
    return std::make_unique<WebScript>(engine, ui, std::move(steps), std::move(beforeEnd));
}

WebScript::WebScript(engine::Engine& engine, engine::UiSystem& ui, std::vector<player::ScriptStep> steps,
                     std::function<void()> beforeEnd)
    : engine_(engine),
      beforeEnd_(std::move(beforeEnd)),
      runner_(engine, ui, std::move(steps), HandShotToPage) {}

void WebScript::AfterFrame() {
    runner_.AfterFrame();
    if (!runner_.Finished() || reported_) {
        return;
    }
    reported_ = true;
    if (beforeEnd_) {
        beforeEnd_();
    }
    if (runner_.Failure().empty()) {
        engine_.GetLog().Info("script: passed");
    } else {
        engine_.GetLog().Error(runner_.Failure());
    }
}
