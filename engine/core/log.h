// The engine log: three levels, an optional context object, any number of sinks.
//
// Messages are plain texts, possibly of many lines; each record carries the milliseconds since the log's
// clock started. A sink decides how to show them: the console and file sinks write every line of a
// message with the time and the level in front, and the console cuts long messages short. Main thread
// only; sinks are called synchronously in the order they were added.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Clock;
class Object;

enum class LogLevel { Info, Warning, Error };

std::string_view LogLevelName(LogLevel level);

struct LogRecord {
    LogLevel level;
    std::string message;
    std::string context;  // name of the context object, empty when none was given
    int64_t millis = 0;   // since the log's clock started; 0 without a clock
};

// The lines a sink writes for a record: "<ms> ms [level] line" for each line of the message (an empty
// line keeps its prefix and nothing after it), the context after the last: " (context)". With
// `keepLines` > 0, a message of more than `cutAfter` lines keeps its first `keepLines` lines and ends with
// "… (N more lines; <cutNote>)".
std::vector<std::string> FormatLogLines(const LogRecord& record, size_t cutAfter = 0, size_t keepLines = 0,
                                        std::string_view cutNote = {});
// Every line of FormatLogLines, joined with newlines.
std::string FormatLogLine(const LogRecord& record);

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void Write(const LogRecord& record) = 0;
};

// Info to standard output, warnings and errors to standard error. A message of more than 10 lines is cut
// to its first 3, with `cutNote` saying where the whole text can be read.
class ConsoleSink final : public LogSink {
  public:
    static constexpr size_t kCutAfterLines = 10;
    static constexpr size_t kKeptLines = 3;
    explicit ConsoleSink(std::string cutNote = "the whole text is in the log file")
        : cutNote_(std::move(cutNote)) {}
    void Write(const LogRecord& record) override;

  private:
    std::string cutNote_;
};

// Every line whole, appended to a file.
class FileSink final : public LogSink {
  public:
    // Throws std::runtime_error naming the path and the system's reason when the file cannot be opened.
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
    // The log bound to the calling thread by the frame's owner: Current throws std::logic_error when
    // none is bound, TryCurrent gives null.
    static Log& Current();
    static Log* TryCurrent();

    // Records get the milliseconds since this call on `clock` (which must outlive the log).
    void StartClock(const Clock& clock);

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
    const Clock* clock_ = nullptr;
    int64_t startNanos_ = 0;
};

}  // namespace engine
