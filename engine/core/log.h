// The engine log: three levels, an optional context object, any number of sinks.
//
// Lines are plain texts; a sink decides how to show them (the console and file sinks prefix the level).
// Main thread only; sinks are called synchronously in the order they were added.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Object;

enum class LogLevel { Info, Warning, Error };

std::string_view LogLevelName(LogLevel level);

struct LogRecord {
    LogLevel level;
    std::string message;
    std::string context;  // name of the context object, empty when none was given
};

// "[info] message" or "[warning] message (context)"; the format of the console and file sinks.
std::string FormatLogLine(const LogRecord& record);

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void Write(const LogRecord& record) = 0;
};

class ConsoleSink final : public LogSink {
  public:
    void Write(const LogRecord& record) override;
};

class FileSink final : public LogSink {
  public:
    // Throws std::runtime_error naming the path when the file cannot be opened.
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    void Write(const LogRecord& record) override;

  private:
    std::FILE* file_ = nullptr;
};

// Keeps every record; tests read them back.
class CaptureSink final : public LogSink {
  public:
    void Write(const LogRecord& record) override { records.push_back(record); }
    bool Contains(std::string_view text) const;
    size_t Count(LogLevel level, std::string_view text) const;
    std::vector<LogRecord> records;
};

class Log {
  public:
    void AddSink(std::shared_ptr<LogSink> sink) { sinks_.push_back(std::move(sink)); }
    void RemoveSink(const std::shared_ptr<LogSink>& sink);

    void Write(LogLevel level, std::string message, const Object* context = nullptr);
    void Info(std::string message, const Object* context = nullptr) {
        Write(LogLevel::Info, std::move(message), context);
    }
    void Warning(std::string message, const Object* context = nullptr) {
        Write(LogLevel::Warning, std::move(message), context);
    }
    void Error(std::string message, const Object* context = nullptr) {
        Write(LogLevel::Error, std::move(message), context);
    }

  private:
    std::vector<std::shared_ptr<LogSink>> sinks_;
};

}  // namespace engine
