#include "engine/core/log.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "engine/core/object.h"

namespace engine {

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

std::string FormatLogLine(const LogRecord& record) {
    std::string line = "[";
    line += LogLevelName(record.level);
    line += "] ";
    line += record.message;
    if (!record.context.empty()) {
        line += " (";
        line += record.context;
        line += ")";
    }
    return line;
}

void ConsoleSink::Write(const LogRecord& record) {
    auto& out = record.level == LogLevel::Info ? std::cout : std::cerr;
    out << FormatLogLine(record) << '\n' << std::flush;
}

FileSink::FileSink(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {
    if (!file_) {
        throw std::runtime_error("cannot open log file " + path + " for appending");
    }
}

FileSink::~FileSink() {
    if (file_) {
        std::fclose(file_);
    }
}

void FileSink::Write(const LogRecord& record) {
    std::string line = FormatLogLine(record);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file_);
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
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void Log::Write(LogLevel level, std::string message, const Object* context) {
    LogRecord record{level, std::move(message), context ? context->DebugName() : std::string()};
    // A sink may add or remove sinks while writing; iterate a snapshot.
    auto snapshot = sinks_;
    for (auto& sink : snapshot) {
        sink->Write(record);
    }
}

}  // namespace engine
