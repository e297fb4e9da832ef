/*
 * Starts a program with posix_spawnp and lets a test read its output, signal it and wait for its
 * exit, each wait ending at a deadline. Reading and waiting share one poll helper, on the pipe for
 * output and on a pidfd for the exit. Once Wait has reaped the child, the stored status is the
 * sign that its pid must no longer be used; Signal and the destructor both check it.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

// Milliseconds left until `deadline`, for poll: never negative, which would wait for ever.
int MillisecondsUntil(ChildProcess::Deadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast above drops fractions, so with less than a millisecond left poll only looks and
    // returns.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Waits for `fd` to become readable; false at the deadline.
bool Readable(int fd, ChildProcess::Deadline deadline) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // The time left is computed anew on each round, so interruptions by signals don't extend
        // the wait.
        const int ready = ::poll(&p, 1, MillisecondsUntil(deadline));
        // Also true when the writer has closed its end; the read that follows then returns 0.
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const ChildStreams& streams) {
    if (args.empty()) {
        throw std::invalid_argument("ChildProcess: no program");
    }
    std::array<int, 2> out{-1, -1};
    // Close-on-exec keeps both pipe ends out of other spawned programs, where a stray write end
    // would hold back the end of output. The duplicate that dup2 makes for the child's standard
    // output doesn't inherit the flag.
    if (streams.pipeStdout && ::pipe2(out.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string stdoutPath = streams.stdoutFile.empty() ? "/dev/null" : streams.stdoutFile.string();
    const std::string stderrPath = streams.stderrFile.empty() ? "/dev/null" : streams.stderrFile.string();
    if (streams.pipeStdout) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // posix_spawnp returns the error number itself, so the message below uses that and not errno.
    const int failed = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or ReadLine would never see the end of the output.
    if (streams.pipeStdout) {
        ::close(out[1]);
        stdout_ = out[0];
    }
    // The destructor doesn't run when a constructor throws, so the read end is closed by hand.
    if (failed != 0) {
        pid_ = -1;
        if (stdout_ >= 0) {
            ::close(stdout_);
        }
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(failed));
    }
    // A descriptor for the child's exit, so that waiting is a poll with a deadline rather than a loop.
    // (By system call: glibc 2.36's <sys/pidfd.h> declares it without C linkage.)
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
    // A stored status means the child is reaped and its pid may belong to another process by now.
    // Otherwise waitpid after the kill keeps it from staying a zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
    }
    for (const int fd : {pidfd_, stdout_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Bytes read past a newline stay in pending_: after reading "ab\ncd" this returns "ab", and "cd"
// waits for its newline. A partial line also survives a missed deadline, so a later call can
// complete it.
std::optional<std::string> ChildProcess::ReadLine(Deadline deadline) {
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (stdout_ < 0 || !Readable(stdout_, deadline)) {
            return std::nullopt;
        }
        std::array<char, 4096> buffer{};
        const ssize_t n = ::read(stdout_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer.data(), static_cast<size_t>(n));
    }
}

std::optional<int> ChildProcess::Wait(Deadline deadline) {
    if (status_) {
        return status_;
    }
    int raw = 0;
    pid_t reaped = 0;
    if (pidfd_ >= 0) {
        // The result is not needed: waitpid with WNOHANG returns 0 if the child is still running,
        // and the check below then gives no status.
        Readable(pidfd_, deadline);
        reaped = ::waitpid(pid_, &raw, WNOHANG);
    } else {
        // An old kernel without pidfds: look again every few milliseconds.
        while ((reaped = ::waitpid(pid_, &raw, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            ::poll(nullptr, 0, 10);
        }
    }
    if (reaped != pid_) {
        return std::nullopt;
    }
    // Follows the shell's convention: an exit with 3 gives 3, a death by signal 9 gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

void ChildProcess::Signal(int signal) {
    if (!status_) {
        ::kill(pid_, signal);
    }
}

}  // namespace testing_support
