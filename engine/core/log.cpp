/*
 * Turns each message into a record and hands it to the sinks one after another. The console and
 * file sinks share one formatter that splits the text into lines, so they differ in cutting and
 * destination but not in layout. Times are counted from the clock given to StartClock and stay 0
 * until it is called.
 */
#include "engine/core/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "engine/core/clock.h"
#include "engine/core/object.h"
#include "engine/core/thread_service.h"

namespace engine {

Log& Log::Current() {
    return ThreadService<Log>::Require("log");
}

Log* Log::TryCurrent() {
    return ThreadService<Log>::TryCurrent();
}

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

std::vector<std::string> FormatLogLines(const LogRecord& record, size_t cutAfter, size_t keepLines,
                                        std::string_view cutNote) {
    std::vector<std::string_view> lines;
    std::string_view rest = record.message;
    // The pieces are views into record.message, so no text is copied until the prefix is added.
    // "a\n\nb" gives "a", an empty line and "b".
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    // A text that ends with a newline has no empty line after it.
    if (!rest.empty() || lines.empty()) {
        // An empty message still gives one empty line, so the output is never empty and out.back()
        // below is valid.
        lines.push_back(rest);
    }
    size_t more = 0;
    // Both sizes must be exceeded. With the console's 10 and 3, ten lines stay whole, while eleven
    // become three and a note of 8 more. The last test keeps the subtraction from wrapping when
    // keepLines is the larger limit.
    if (keepLines > 0 && lines.size() > cutAfter && lines.size() > keepLines) {
        more = lines.size() - keepLines;
        lines.resize(keepLines);
    }

    std::string prefix = std::to_string(record.millis) + " ms [";
    prefix += LogLevelName(record.level);
    prefix += "]";
    std::vector<std::string> out;
    out.reserve(lines.size() + 1);
    for (std::string_view line : lines) {
        std::string& text = out.emplace_back(prefix);
        if (!line.empty()) {
            text += ' ';
            text += line;
        }
    }
    if (more > 0) {
        out.push_back(prefix + " \u2026 (" + std::to_string(more) + " more lines; " + std::string(cutNote) +
                      ")");
    }
    if (!record.context.empty()) {
        // In a cut message the last line is the note, so the context follows that.
        out.back() += " (" + record.context + ")";
    }
    return out;
}

std::string FormatLogLine(const LogRecord& record) {
    std::string joined;
    for (const std::string& line : FormatLogLines(record)) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += line;
    }
    return joined;
}

void ConsoleSink::Write(const LogRecord& record) {
    auto& out = record.level == LogLevel::Info ? std::cout : std::cerr;
    for (const std::string& line : FormatLogLines(record, kCutAfterLines, kKeptLines, cutNote_)) {
        out << line << '\n';
    }
    out << std::flush;
}

// Append mode keeps what earlier runs wrote.
FileSink::FileSink(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {
    if (!file_) {
        throw std::runtime_error("cannot open the log file " + path + ": " + std::strerror(errno));
    }
}

FileSink::~FileSink() {
    if (file_) {
        std::fclose(file_);
    }
}

void FileSink::Write(const LogRecord& record) {
    std::string text;
    for (const std::string& line : FormatLogLines(record)) {
        text += line;
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), file_);
    // Flushing after each record hands it to the system, so lines already logged survive a crash
    // of the process.
    std::fflush(file_);
}

bool CaptureSink::Contains(std::string_view text) const {
    return std::any_of(records.begin(), records.end(),
                       [&](const LogRecord& r) { return r.message.find(text) != std::string::npos; });
}

size_t CaptureSink::Count(LogLevel level, std::string_view text) const {
    return static_cast<size_t>(std::count_if(records.begin(), records.end(), [&](const LogRecord& r) {
        return r.level == level && r.message.find(text) != std::string::npos;
    }));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    // Removes every entry of this sink, also when it was added twice; an unknown one changes
    // nothing.
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void Log::StartClock(const Clock& clock) {
    clock_ = &clock;
    startNanos_ = clock.Now().count();
}

void Log::Write(LogLevel level, std::string message, const Object* context) {
    // The context's name is copied as text, so a kept record stays readable after the object is
    // gone. The division drops the fraction: 1,999,999 ns gives 1 ms.
    LogRecord record{level, std::move(message), context ? context->DebugName() : std::string(),
                     clock_ ? (clock_->Now().count() - startNanos_) / 1'000'000 : 0};
    // A sink may add or remove sinks while writing; iterate a snapshot.
    auto snapshot = sinks_;
    // The snapshot shares ownership, so a sink removed during the loop stays alive and still gets
    // this record; one added now starts with the next.
    for (auto& sink : snapshot) {
        sink->Write(record);
    }
}

}  // namespace engine
