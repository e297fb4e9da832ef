// A child process for tests that run programs (a browser driver, a static file server): started from
// PATH, its standard output on a pipe or in a file, and every wait on it bounded by real time. The
// destructor kills and reaps a child that is still running, so a failed test leaves no process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Where a child's standard streams go; its standard input is always /dev/null.
struct ChildStreams {
    bool pipeStdout = false;           // read it with ChildProcess::ReadLine
    std::filesystem::path stdoutFile;  // without the pipe: here, or /dev/null when empty
    std::filesystem::path stderrFile;  // /dev/null when empty
};

class ChildProcess {
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    // `args[0]` is looked up on PATH. Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& args, const ChildStreams& streams = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // The next line of standard output without its newline; none at the end of the output or the deadline.
    std::optional<std::string> ReadLine(Deadline deadline);

    // The exit status, 128 + N when signal N ended it; none while it still runs at the deadline.
    std::optional<int> Wait(Deadline deadline);

    void Signal(int signal);

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdout_ = -1;
    std::string pending_;
    std::optional<int> status_;
};

}  // namespace testing_support
