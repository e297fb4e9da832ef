// Log lines as the console and the file show them: time and level on every line, long messages cut on
// the console only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "tests/support/frame_harness.h"

namespace {

using engine::LogLevel;
using engine::LogRecord;
using testing::ElementsAre;
using testing::ElementsAreArray;

std::string Lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) {
        text += (i > from ? "\n" : "") + std::string("line ") + std::to_string(i);
    }
    return text;
}

// The record is filled in the order level, message, context, time in milliseconds. `expected`
// holds one entry for each console line, without its newline.
struct ConsoleCase {
    const char* name;
    LogRecord record;
    std::vector<std::string> expected;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) {
    *os << c.name;
}

// The last two rows fix the limit from both sides: ten lines are shown whole, while eleven are cut
// to the first three plus a note that counts the rest, 11 - 3 = 8.
const ConsoleCase kConsoleCases[] = {
    {"OneLine", {LogLevel::Info, "Token: received", "", 1234}, {"1234 ms [info] Token: received"}},
    {"EmptyMessageKeepsItsPrefixOnly", {LogLevel::Error, "", "", 7}, {"7 ms [error]"}},
    {"EmptyLinesInsideStayEmpty",
     {LogLevel::Warning, "a\n\nb", "", 0},
     {"0 ms [warning] a", "0 ms [warning]", "0 ms [warning] b"}},
    {"ATrailingNewlineAddsNoLine", {LogLevel::Info, "done\n", "", 3}, {"3 ms [info] done"}},
    {"ContextGoesAfterTheLastLine",
     {LogLevel::Error, "first\nsecond", "Card (CardLoader)", 5},
     {"5 ms [error] first", "5 ms [error] second (Card (CardLoader))"}},
    {"TenLinesAreKept",
     {LogLevel::Info, Lines(1, 10), "", 0},
     {"0 ms [info] line 1", "0 ms [info] line 2", "0 ms [info] line 3", "0 ms [info] line 4",
      "0 ms [info] line 5", "0 ms [info] line 6", "0 ms [info] line 7", "0 ms [info] line 8",
      "0 ms [info] line 9", "0 ms [info] line 10"}},
    {"ElevenLinesAreCutToThree",
     {LogLevel::Info, Lines(1, 11), "", 9},
     {"9 ms [info] line 1", "9 ms [info] line 2", "9 ms [info] line 3",
      "9 ms [info] \u2026 (8 more lines; see the file)"}},
};

class ConsoleLines : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleLines, CarryTimeAndLevelOnEveryLine) {
    const ConsoleCase& c = GetParam();
    // Uses the console sink's own limits, so changing those constants also means changing the rows
    // that count lines.
    EXPECT_THAT(engine::FormatLogLines(c.record, engine::ConsoleSink::kCutAfterLines,
                                       engine::ConsoleSink::kKeptLines, "see the file"),
                ElementsAreArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Messages, ConsoleLines, testing::ValuesIn(kConsoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogSinks, TheFileGetsALongMessageWholeAndTheConsoleItsFirstLinesAndTheNote) {
    testing_support::TempDir dir;
    engine::VirtualClock clock;
    // The clock already stands at five seconds when the log starts on it. The lines below show 250
    // ms and not 5250 ms because log time counts from StartClock.
    clock.Advance(std::chrono::seconds(5));
    engine::Log log;
    log.StartClock(clock);
    log.AddSink(std::make_shared<engine::FileSink>(dir / "run.log"));
    log.AddSink(std::make_shared<engine::ConsoleSink>("pass --log FILE to keep it"));

    clock.Advance(std::chrono::milliseconds(250));
    testing::internal::CaptureStdout();
    log.Info(Lines(1, 12));
    std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(console,
              "250 ms [info] line 1\n250 ms [info] line 2\n250 ms [info] line 3\n"
              "250 ms [info] \u2026 (9 more lines; pass --log FILE to keep it)\n");
    // The log and its sink are still alive here, so this also requires the file sink to have
    // flushed its lines by the time Info returns.
    std::ifstream in(dir / "run.log");
    std::vector<std::string> fileLines;
    for (std::string line; std::getline(in, line);) {
        fileLines.push_back(line);
    }
    ASSERT_EQ(fileLines.size(), 12u);
    EXPECT_EQ(fileLines.front(), "250 ms [info] line 1");
    EXPECT_EQ(fileLines.back(), "250 ms [info] line 12");
}

TEST(LogSinks, AFileThatCannotBeOpenedSaysWhy) {
    testing_support::TempDir dir;
    try {
        engine::FileSink sink(dir / "missing/run.log");
        FAIL() << "opened a file in a missing folder";
    } catch (const std::runtime_error& e) {
        // The full text is compared: it must name the path and end with the system's reason.
        // Creating the missing folder instead would end in the FAIL above.
        EXPECT_EQ(std::string(e.what()),
                  "cannot open the log file " + (dir / "missing/run.log") + ": No such file or directory");
    }
}

}  // namespace
