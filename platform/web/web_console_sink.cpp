/*
 * Turns a log record into a single console message: its lines are cut to a limit, joined with
 * newlines and handed to a script that picks the console method by number.
 */
#include "platform/web/web_console_sink.h"

#include <emscripten/emscripten.h>

#include <string>

namespace {

// clang-format off
EM_JS(void, mc_console_write, (int level, const char* text), {
    const line = UTF8ToString(text);
    if (level === 2) {
        console.error(line);
    } else if (level === 1) {
        console.warn(line);
    } else {
        console.info(line);
    }
});
// clang-format on

}  // namespace

namespace platform {

void WebConsoleSink::Write(const engine::LogRecord& record) {
    const int level = record.level == engine::LogLevel::Error     ? 2
                      : record.level == engine::LogLevel::Warning ? 1
                                                                  : 0;
    // One console message per record, cut as the desktop's console cuts it.
    std::string text;
    for (const std::string& line :
         engine::FormatLogLines(record, engine::ConsoleSink::kCutAfterLines, engine::ConsoleSink::kKeptLines,
                                "the page keeps no whole text")) {
        // The newline goes in only once text holds something, so empty lines at the start leave no
        // break.
        text += text.empty() ? line : "\n" + line;
    }
    // The script copies the characters before it returns, so the pointer need only last for this
    // call.
    mc_console_write(level, text.c_str());
}

}  // namespace platform
