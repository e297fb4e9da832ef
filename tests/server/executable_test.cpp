// The content-server executable, run as scripts and catalog authors run it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_server.h"

// Handed to posix_spawn so that the child inherits the environment of the test.
extern char** environ;

namespace servertest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The limit for one ReadLine or one Wait, not for a whole test.
constexpr auto kBound = 15s;

// A child process with its standard streams on pipes. Every wait is bounded; the destructor kills a
// child that is still running.
class Child {
  public:
    // args[0] must be the path of the executable, because posix_spawn does not search PATH. Throws
    // when a pipe or the process cannot be made.
    explicit Child(const std::vector<std::string>& args) {
        int in[2], out[2], err[2];
        // Close-on-exec keeps the raw pipe ends out of the children; the copies that adddup2 makes
        // on the standard descriptors lose the flag and stay open. Without it, a second child
        // would inherit the first one's pipe ends and hold them open.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // The pointers refer into `args`, which outlives the spawn call. The list must end with a
        // null pointer.
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        // Returns the error number itself and does not set errno, with 0 for success.
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        // The child has its own copies by now. The parent closes its copies of the child's ends,
        // since a read on stdout or stderr meets the end of file only when no writer is left.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
        if (failed != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + args[0]);
        }
    }

    ~Child() {
        // Once Wait has collected the child, the system may give its pid to another process, so it
        // must not be signalled again. The waitpid after the kill keeps a zombie from staying
        // behind.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        for (const int fd : {stdin_, stdout_, stderr_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // A copy would kill the same process and close the same descriptors a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line on standard output, or none when the child says nothing in time.
    std::optional<std::string> ReadLine() {
        // One deadline covers the whole line, however many reads it takes to arrive.
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        for (;;) {
            // Looks in the buffer before reading. If a single read brought "ok\nok\n", this call
            // returns the first "ok" and the next call returns the second without touching the
            // pipe. A line without its newline stays in the buffer.
            if (const auto end = out_.find('\n'); end != std::string::npos) {
                std::string line = out_.substr(0, end);
                out_.erase(0, end + 1);
                return line;
            }
            if (!Pump(deadline)) {
                return std::nullopt;
            }
        }
    }

    // The caller supplies the newline that ends a command. A short or failed write is a fatal
    // failure; the ASSERT needs a function returning void and leaves only this method, not the
    // calling test.
    void Write(const std::string& text) {
        ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Only sends the signal; call it before Wait, which reaps the child and returns its exit code.
    void Signal(int signal) { ::kill(pid_, signal); }

    // The exit code, or none when the child neither exits nor is killed by a signal in time.
    std::optional<int> Wait() {
        // Alternates between asking for the exit without blocking and draining the pipes. A child
        // that fills a pipe would otherwise block in its write and never exit. A later call skips
        // the loop and returns the stored code.
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!exited_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                // Follows the shell's convention for signals: death by SIGTERM, number 15, gives
                // 143. An expected 0 after a signal therefore shows that the child handled it and
                // ended by itself.
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            // The short deadline doubles as the pause between two checks for the exit.
            Pump(std::chrono::steady_clock::now() + 10ms);
        }
        // Collect what is left in the pipes now that the writer is gone.
        while (Pump(std::chrono::steady_clock::now() + 100ms)) {
        }
        return code_;
    }

    // Holds only what the reads so far have brought in, so it is complete only after Wait.
    const std::string& Stderr() const { return err_; }
    // Standard output that ReadLine has not yet taken. After Wait without any ReadLine, it is
    // everything the child printed.
    const std::string& StdoutRest() const { return out_; }

  private:
    // Reads what is available from either stream until `deadline`; false when nothing more can come.
    bool Pump(std::chrono::steady_clock::time_point deadline) {
        // Both streams are watched together, so a child that logs a lot cannot block on stderr
        // while the test waits for stdout.
        pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond rounds down to 0 and counts as expired. The check also keeps a
        // negative number from poll, which would take it as no time limit.
        if (left.count() <= 0) {
            return false;
        }
        // Covers both a timeout, 0, and an error, -1.
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            // When the writer is gone and the pipe is empty, Linux may report POLLHUP alone. The
            // read then returns 0, which adds nothing and leaves `any` false.
            if ((fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                // Takes at most 4096 bytes per stream in a round; callers loop, so the rest comes
                // with the next call.
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
                    any = true;
                }
            }
        }
        return any;
    }

    pid_t pid_ = -1;
    // -1 marks a descriptor that is not open, which the destructor skips.
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string out_, err_;
    bool exited_ = false;
    // Means something only once exited_ is true.
    int code_ = -1;
};

// A chmod 600 copy of the sample settings, as the demo writes it.
fs::path PrivateSettings(const TempDir& dir, mode_t mode = 0600) {
    // Works on a copy so that the sample file keeps its own permissions. The explicit chmod sets
    // the exact mode whatever the umask is; 0644 is passed to provoke a refusal.
    const fs::path file = dir.Write("settings.json", ReadFile(SamplesDir() / "settings.json"));
    ::chmod(file.c_str(), mode);
    return file;
}

// Puts the executable in front, where Child expects the program's path.
std::vector<std::string> Command(std::vector<std::string> args) {
    args.insert(args.begin(), CONTENT_SERVER_EXE);
    return args;
}

std::string Url(int port, const char* path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Gets an access token from the running server with the refresh token grant. Uses EXPECT because
// the ASSERT macros cannot be used in a function that returns a value.
std::string TokenOn(int port, const contentserver::Credentials& c) {
    const HttpResponse response =
        Send({"POST",
              Url(port, "/oauth2/token"),
              {BasicAuthorization(c.appKey, c.appSecret)},
              "grant_type=refresh_token&refresh_token=" + FormEncode(c.refreshToken)});
    EXPECT_EQ(response.status, 200) << response.body;
    return json::parse(response.body, nullptr, false).value("access_token", "");
}

HttpResponse DownloadOn(int port, const std::string& token, const std::string& path) {
    return Send(
        {"GET", Url(port, "/2/files/download"), {"Authorization: Bearer " + token, DropboxArg(path)}});
}

// Follows the way a script uses the server: start it with port 0, read the chosen port from the
// first line, fetch a token, download a file, and stop it with SIGTERM.
TEST(Executable, ServesTheSampleFolderOnThePortItPrintsFirst) {
    TempDir dir;
    const auto credentials = SampleCredentials();
    Child child(Command(
        {"--port", "0", "--settings", PrivateSettings(dir).string(), (SamplesDir() / "appfolder").string()}));

    const std::optional<std::string> first = child.ReadLine();
    ASSERT_TRUE(first.has_value()) << child.Stderr();
    const int port = std::stoi(*first);
    // std::stoi ignores whatever follows the digits, so turning the number back into text proves
    // that the line holds the port and nothing else.
    ASSERT_EQ(std::to_string(port), *first);
    const std::string token = TokenOn(port, credentials);
    const HttpResponse content = DownloadOn(port, token, "/content.json");
    EXPECT_EQ(content.status, 200);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both files in full.
    EXPECT_TRUE(content.body == ReadFile(SamplesDir() / "appfolder" / "content.json"));

    child.Signal(SIGTERM);
    // Has to come before the log is examined, as it gathers the rest of standard error.
    EXPECT_EQ(child.Wait(), 0);
    const std::string& log = child.Stderr();
    EXPECT_NE(log.find("POST /oauth2/token 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /2/files/download \"/content.json\" 200"), std::string::npos) << log;
    // Besides the plain secrets, looks for the Base64 form in which the key and secret travel in
    // the Basic authorization header.
    for (const std::string& secret : {credentials.appSecret, credentials.refreshToken, token,
                                      Base64(credentials.appKey + ":" + credentials.appSecret)}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log:\n" << log;
    }
}

TEST(Executable, ServesTheSiteBesideTheEndpointsWhenAsked) {
    TempDir dir;
    dir.Write("site/index.html", "<!doctype html>");
    Child child(Command({"--site", (dir.Path() / "site").string(), "--isolate", "--settings",
                         PrivateSettings(dir).string(), (SamplesDir() / "appfolder").string()}));
    // If no line comes, "0" takes its place, and the next assertion fails with the child's
    // standard error instead of an exception.
    const int port = std::stoi(child.ReadLine().value_or("0"));
    ASSERT_GT(port, 0) << child.Stderr();

    const HttpResponse page = Send({"GET", Url(port, "/")});
    EXPECT_EQ(page.body, "<!doctype html>");
    EXPECT_EQ(page.Header("Cross-Origin-Embedder-Policy"), "require-corp");
    EXPECT_EQ(DownloadOn(port, TokenOn(port, SampleCredentials()), "/guide.json").status, 200);

    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
    // 15 B is the length of "<!doctype html>", the whole of index.html.
    EXPECT_NE(child.Stderr().find("GET / 200 15 B"), std::string::npos) << child.Stderr();
}

// Each command line gets its answer on standard output, after the port line. Reading the "ok"
// before sending a request makes sure that the fault is already in force.
TEST(Executable, TakesFaultCommandsOnStandardInput) {
    TempDir dir;
    dir.Write("folder/a.txt", "a");
    Child child(Command(
        {"--control-stdin", "--settings", PrivateSettings(dir).string(), (dir.Path() / "folder").string()}));
    const int port = std::stoi(child.ReadLine().value_or("0"));
    ASSERT_GT(port, 0) << child.Stderr();
    const std::string token = TokenOn(port, SampleCredentials());

    child.Write("fault /a.txt:status=503,body=later\n");
    EXPECT_EQ(child.ReadLine(), "ok");
    const HttpResponse faulty = DownloadOn(port, token, "/a.txt");
    EXPECT_EQ(faulty.status, 503);
    EXPECT_EQ(faulty.body, "later");

    child.Write("fault nonsense\n");
    // rfind with position 0 tests for a prefix. A missing line becomes an empty string, gives npos
    // and fails.
    EXPECT_EQ(child.ReadLine().value_or("").rfind("error: ", 0), 0u);
    child.Write("clear\n");
    EXPECT_EQ(child.ReadLine(), "ok");
    EXPECT_EQ(DownloadOn(port, token, "/a.txt").status, 200);

    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(), 0);
}

TEST(Executable, ListPrintsFaultsThatAreAcceptedBack) {
    TempDir dir;
    // One fault holds latency=0 and the other cut=0, to show which zero the listing drops: "/a"
    // comes back with only its status, while cut=0 is kept.
    Child child(Command({"--control-stdin", "--fault", "/a:latency=0,status=404", "--fault",
                         "*:rate=1000,cut=0,expire=5", "--settings", PrivateSettings(dir).string(),
                         dir.Path().string()}));
    ASSERT_TRUE(child.ReadLine().has_value()) << child.Stderr();

    // Sends two commands in one write. The body contains a comma and a colon, which must be kept
    // as part of its text and not be read as another key.
    child.Write("fault /b:status=503,body=down, back at 10:00\nlist\n");
    ASSERT_EQ(child.ReadLine(), "ok");
    std::vector<std::string> listed;
    // The listing ends with "ok" on a line of its own. The loop also stops when no line arrives in
    // time.
    for (std::optional<std::string> line = child.ReadLine(); line && *line != "ok"; line = child.ReadLine()) {
        listed.push_back(*line);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"/a:status=404", "*:rate=1000,cut=0,expire=5",
                                                "/b:status=503,body=down, back at 10:00"}));
    child.Write("clear\n");
    ASSERT_EQ(child.ReadLine(), "ok");
    // Everything was cleared first, so each listed line has to be accepted on its own as a new
    // fault.
    for (const std::string& fault : listed) {
        child.Write("fault " + fault + "\n");
        EXPECT_EQ(child.ReadLine(), "ok") << fault;
    }
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
}

TEST(Executable, ATakenPortIsRefusedAtStartWithStatusTwo) {
    TempDir dir;
    const fs::path settings = PrivateSettings(dir);
    Child first(Command({"--settings", settings.string(), dir.Path().string()}));
    // Waiting for the port line ensures that the first server holds the port before the second one
    // tries to take it.
    const std::optional<std::string> port = first.ReadLine();
    ASSERT_TRUE(port.has_value()) << first.Stderr();

    Child second(Command({"--port", *port, "--settings", settings.string(), dir.Path().string()}));

    EXPECT_EQ(second.Wait(), 2);
    EXPECT_NE(second.Stderr().find("port " + *port + " is already in use"), std::string::npos)
        << second.Stderr();
    // Scripts take the first line of standard output for the port, so a refused start must leave
    // it empty.
    EXPECT_EQ(second.StdoutRest(), "");
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

// One way of starting the server that must be refused. The arguments come from a function because
// they contain paths inside a directory that exists only while the test runs.
struct Refusal {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> args;
    const char* message;  // part of standard error
};

// Tables print as their case names.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class RefusedStart : public ::testing::TestWithParam<Refusal> {};

// A server that started in spite of the bad arguments would keep running, so Wait would time out
// and has_value would fail. The reason goes to standard error and must not contain the secret from
// the settings.
TEST_P(RefusedStart, ExitsWithAReasonAndNoPort) {
    TempDir dir;
    Child child(Command(GetParam().args(dir)));

    const std::optional<int> code = child.Wait();

    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 2);
    EXPECT_NE(child.Stderr().find(GetParam().message), std::string::npos) << child.Stderr();
    EXPECT_EQ(child.StdoutRest(), "");
    EXPECT_EQ(child.Stderr().find(SampleCredentials().appSecret), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RefusedStart,
    ::testing::Values(
        Refusal{"NonLoopbackHost",
                [](const TempDir& d) {
                    return std::vector<std::string>{"--host", "0.0.0.0", "--settings",
                                                    PrivateSettings(d).string(), d.Path().string()};
                },
                "--allow-remote"},
        Refusal{"SettingsReadableByOthers",
                [](const TempDir& d) {
                    const fs::path settings = PrivateSettings(d, 0644);
                    return std::vector<std::string>{"--settings", settings.string(), d.Path().string()};
                },
                "chmod 600"},
        Refusal{"NoSettings", [](const TempDir& d) { return std::vector<std::string>{d.Path().string()}; },
                "--settings"},
        Refusal{"BadFault",
                [](const TempDir& d) {
                    return std::vector<std::string>{"--fault", "/x:speed=1", "--settings",
                                                    PrivateSettings(d).string(), d.Path().string()};
                },
                "unknown fault key"},
        Refusal{"CertificateWithoutKey",
                [](const TempDir& d) {
                    // The settings file is passed as the certificate only to name a file that
                    // exists; the refusal is about the absent key.
                    const fs::path settings = PrivateSettings(d);
                    return std::vector<std::string>{"--cert", settings.string(), "--settings",
                                                    settings.string(), d.Path().string()};
                },
                "--cert requires --key"},
        Refusal{"FaultThatSetsNothing",
                [](const TempDir& d) {
                    // A latency of 0 on its own leaves a fault without effect, whereas the list
                    // test gives it together with a status and is accepted.
                    return std::vector<std::string>{"--fault", "/x:latency=0", "--settings",
                                                    PrivateSettings(d).string(), d.Path().string()};
                },
                "sets nothing"},
        Refusal{"MissingFolder",
                [](const TempDir& d) {
                    return std::vector<std::string>{"--settings", PrivateSettings(d).string(),
                                                    (d.Path() / "nope").string()};
                },
                "FOLDER"}),
    [](const auto& info) { return std::string(info.param.name); });

// The exit status tells scripts the outcome: 0 with warnings at most, 1 with an error, and 2 when
// the folder cannot be checked. No settings are needed for a check.
TEST(Executable, CheckReportsOneLinePerFindingAndExitsOneOnlyForErrors) {
    Child warningsOnly(Command({"--check", (SamplesDir() / "appfolder").string()}));
    EXPECT_EQ(warningsOnly.Wait(), 0);
    EXPECT_EQ(warningsOnly.StdoutRest().rfind("warning: content.json: category ", 0), 0u)
        << warningsOnly.StdoutRest();
    EXPECT_EQ(warningsOnly.StdoutRest().find("error: "), std::string::npos) << warningsOnly.StdoutRest();

    TempDir dir;
    // The guide is in order, so the absent content.json is the only finding and the whole of
    // standard output can be compared. The summary with the counts goes to standard error.
    dir.Write("guide.json", R"({"texts_list": ["Guide"]})");
    Child errors(Command({"--check", dir.Path().string()}));
    EXPECT_EQ(errors.Wait(), 1);
    EXPECT_EQ(errors.StdoutRest(),
              "error: content.json: not found in the folder; the app cannot start without it\n");
    EXPECT_NE(errors.Stderr().find("1 error, 0 warnings"), std::string::npos) << errors.Stderr();

    Child usage(Command({"--check", (dir.Path() / "nope").string()}));
    EXPECT_EQ(usage.Wait(), 2);
    EXPECT_NE(usage.Stderr().find("FOLDER"), std::string::npos) << usage.Stderr();
}

// Help that was asked for is a success: it exits with 0 and goes to standard output.
TEST(Executable, HelpDescribesTheFaultSyntax) {
    Child child(Command({"--help"}));
    EXPECT_EQ(child.Wait(), 0);
    const std::string help = child.StdoutRest();
    EXPECT_NE(help.find("--fault"), std::string::npos) << help;
    EXPECT_NE(help.find("PATTERN:KEY=VALUE"), std::string::npos) << help;
}

}  // namespace
}  // namespace servertest
