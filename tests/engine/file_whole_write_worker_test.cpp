// Whole writes through the file service's staging folder: the final path gets the whole body or
// nothing, temporary names fit any final name, and a sweep takes only leftovers no running writer
// holds, in this process or another (a second process is file_stage_helper). Also runs under
// ThreadSanitizer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/file_system.h"
#include "engine/io/posix_files.h"
#include "engine/io/thread_pool_file_job_runner.h"
#include "tests/engine/file_test_support.h"
#include "tests/support/frame_harness.h"

// POSIX leaves this declaration to the program. It stands outside the unnamed namespace so that it
// names the C library's variable, which Helper passes on to give the child this process's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using engine::ByteBuffer;
using engine::FileSystem;
using engine::IoError;
using engine::OperationCancelled;
using engine::Task;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::AsBytes;
using testing_support::FileSizeLimit;
using testing_support::TempDir;
using testing_support::TestFrames;
using testing_support::WholeWriteBody;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here. Callers that compare with a non-empty body still fail on a missing file.
std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the file holds exactly `body`, said briefly: the bodies are too long to print.
testing::AssertionResult Holds(const std::string& path, const std::string& body) {
    const std::string bytes = ReadRaw(path);
    if (bytes == body) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << path << " holds " << bytes.size() << " bytes, not the " << body.size() << " bytes of the body";
}

// The error_code forms keep a missing folder from throwing: it gives an empty list, so a check for
// no names passes whether the folder is empty or was never made. Directory order is unspecified,
// hence the sort before ElementsAre compares in order.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The helper process, its standard input and output on pipes; every wait is bounded, and a helper
// still running at the end is killed.
class Helper {
  public:
    explicit Helper(const std::vector<std::string>& args) {
        int in[2], out[2];
        // Close-on-exec keeps these descriptors out of every child. Otherwise a second helper
        // would inherit the first one's pipe ends, and the first would not see the end of its
        // input while the second ran. The dup2 copies made below do not carry the flag, so the
        // child keeps just its standard input and output.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        // The array borrows the strings' own storage, which is enough because args outlives the
        // spawn call. The path goes first as the program's name, and a null pointer must end the
        // list.
        std::vector<char*> argv{const_cast<char*>(MC_FILE_STAGE_HELPER)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // Only the parent's ends are kept. If the child's output end stayed open here, the pipe
        // would not report its end when the helper exits, and Line and Wait both depend on that.
        input_ = in[1];
        output_ = out[0];
        if (failed != 0) {
            pid_ = -1;
            throw std::runtime_error(std::string("cannot start ") + MC_FILE_STAGE_HELPER);
        }
    }
    ~Helper() {
        // A positive pid means a child that has not been reaped. Wait resets it after reaping,
        // because the system may give the number to another process, which this kill would then
        // hit.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(input_);
        ::close(output_);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    void Say(const std::string& line) {
        const std::string text = line + "\n";
        // The assertion returns from Say alone, so a test goes on after a failed write, with the
        // failure recorded.
        ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The helper's next line, or what it said so far when no whole line comes in time.
    std::string Line() {
        // One deadline covers the whole line, however many reads it takes: each poll gets just the
        // time that is left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        size_t end;
        // A read may bring half a line or several, so bytes collect in said_ until it has a
        // newline. Text left over from an earlier call is looked at first, before waiting on the
        // pipe.
        while ((end = said_.find('\n')) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{output_, POLLIN, 0};
            char buffer[4096];
            ssize_t n = left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0
                            ? ::read(output_, buffer, sizeof buffer)
                            : 0;
            // A timeout, the end of the output and a read error all arrive here as zero or less.
            // Returning the partial text lets the caller's comparison print what the helper did
            // say.
            if (n <= 0) {
                return said_;
            }
            said_.append(buffer, static_cast<size_t>(n));
        }
        std::string line = said_.substr(0, end);
        // The newline goes too, and what follows it stays for the next call: with "a\nb" held, the
        // call returns "a" and keeps "b".
        said_.erase(0, end + 1);
        return line;
    }
    // The exit code (128 + the signal for a killed helper); -1 when it does not end in time.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        // With WNOHANG the call returns 0 while the helper still runs, which keeps the loop in
        // charge of the deadline.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            pollfd p{output_, POLLIN, 0};  // the helper's output ends when it does
            // The poll doubles as a sleep of up to 10 ms that ends early on a hang-up. The helper
            // has then closed its output, so the blocking wait that follows collects its status.
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLHUP)) {
                ::waitpid(pid_, &status, 0);
                break;
            }
        }
        pid_ = -1;
        // A helper ended by SIGKILL, signal 9, gives 137, apart from the 0, 1 and 2 that the
        // helper itself returns.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The pid stays set, so the killed process still has to be reaped, by Wait or by the
    // destructor.
    void Kill() { ::kill(pid_, SIGKILL); }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    // Bytes read from the helper that Line has not yet returned as a whole line.
    std::string said_;
};

// Gives each test its own data folder and a file service on real worker threads. Completions come
// back through the main queue, so a test has to keep running frames until its task is done; Write
// does that for a single write.
class WholeWriteTest : public testing::Test {
  protected:
    WholeWriteTest() { files_.SetPersistentDataPath(data_.Path().string()); }

    // Runs one whole write to its end; the task tells how it ended.
    Task<void> Write(const std::string& finalPath, const std::string& body) {
        Task<void> write = files_.WriteWholeAsync(finalPath, ByteBuffer::CopyOf(AsBytes(body)));
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. Callers check the task's outcome themselves.
        EXPECT_TRUE(t_.RunUntil([&] { return write.IsDone(); }));
        return write;
    }
    std::string Staging() const { return files_.StagingFolder(); }
    std::string P(const std::string& relative) const { return data_ / relative; }

    // The order of these members matters. The service is made from t_, so t_ comes before it, and
    // members are destroyed in reverse, so the frames and their service go before the folder they
    // write into.
    TempDir data_;
    TestFrames t_;
    FileSystem& files_ = t_.AddService<FileSystem>(engine::MakeThreadPoolFileJobRunner(t_.GetQueue()));
};

// ---- Names

struct NameCase {
    const char* name;
    std::string fileName;
};
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class WholeWriteNames : public WholeWriteTest, public testing::WithParamInterface<NameCase> {};

TEST_P(WholeWriteNames, AnyFinalNameTheSystemAllowsIsWrittenThroughATemporaryNameThatFits) {
    const std::string& name = GetParam().fileName;
    const std::string finalPath = P("Downloads/" + name);
    const std::string body = WholeWriteBody(64 * 1024, 3);

    // While it is staged: a temporary of a name the system takes, recognisable, cut between characters.
    {
        // Driving StagedWrite directly holds the write at the point between staging and commit,
        // which the service's task does not expose. Leaving the block without a commit must remove
        // the temporary.
        engine::detail::StagedWrite staged(Staging(), finalPath);
        const std::string temporary = fs::path(staged.TemporaryPath()).filename().string();
        // The limit is 255 bytes for one name, not characters, so a final name already that long
        // leaves no room for a marker unless it is cut.
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_TRUE(FileSystem::IsTemporaryName(temporary)) << temporary;
        // Searches from the end, so the stem runs up to the last marker even if the final name
        // contains the same text.
        const std::string stem = temporary.substr(0, temporary.rfind(FileSystem::kTempMarker));
        EXPECT_EQ(name.rfind(stem, 0), 0u) << "the temporary's name begins with the final name's start";
        // In UTF-8 a byte of the form 10xxxxxx continues a character, so the first byte cut away
        // must not be one. For "é", 0xA9 masked with 0xC0 gives 0x80 and would fail, while 0xC3
        // gives 0xC0 and passes. A stem as long as the name was not cut and has no such byte.
        EXPECT_TRUE(stem.size() == name.size() ||
                    (static_cast<unsigned char>(name[stem.size()]) & 0xC0) != 0x80)
            << "cut inside a character";
        // Staging alone must not create the final folder; that waits for the commit.
        EXPECT_FALSE(fs::exists(P("Downloads")));
    }
    EXPECT_THAT(Names(Staging()), IsEmpty()) << "a staged write that goes uncommitted leaves nothing";

    Task<void> write = Write(finalPath, body);
    ASSERT_TRUE(write.IsSucceeded()) << engine::DescribeError(write.Error());
    EXPECT_TRUE(Holds(finalPath, body));
    EXPECT_THAT(Names(P("Downloads")), ElementsAre(name));
    EXPECT_THAT(Names(Staging()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    , WholeWriteNames,
    testing::Values(
        NameCase{"Short", "stone.mcaddon"}, NameCase{"Ascii254", std::string(247, 'a') + ".mcpack"},
        NameCase{"Ascii255", std::string(248, 'b') + ".mcpack"},
        // "é" is two bytes: "x", 123 of them and "x.mcpack" make 255, and the cut falls mid-character.
        NameCase{"TwoByteCharacters255",
                 [] {
                     // The single "x" shifts the pairs by one, putting lead bytes at odd offsets
                     // and continuation bytes at even ones.
                     std::string s = "x";
                     for (int i = 0; i < 123; ++i) {
                         s += "\xC3\xA9";
                     }
                     return s + "x.mcpack";
                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures and cancellation

struct FailureCase {
    const char* name;
    const char* oldFile;     // already at the final path when not null
    bool fileWhereFolder;    // a regular file named "Downloads" stands where the final folder goes
    bool folderAtFinalPath;  // the final path is a folder
    bool sizeLimit;          // the body is larger than the process may write
    const char* error;       // the whole error text; <final> and <folder> stand for the paths
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class WholeWriteFailure : public WholeWriteTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(WholeWriteFailure, LeavesTheFinalPathAsItWasAndNoTemporary) {
    const FailureCase& c = GetParam();
    const std::string finalPath = P("Downloads/stone.mcaddon");
    if (c.oldFile) {
        data_.Write("Downloads/stone.mcaddon", c.oldFile);
    }
    if (c.fileWhereFolder) {
        data_.Write("Downloads", "the user's own file");
    }
    if (c.folderAtFinalPath) {
        fs::create_directories(finalPath);
    }
    // The limit applies to the whole process, so it is held in an optional and lifted right after
    // the write, before the checks. A body of 65,536 bytes against a limit of 4096 fails after
    // part of it is written.
    std::optional<FileSizeLimit> limit;
    if (c.sizeLimit) {
        limit.emplace(4096);
    }
    Task<void> write = Write(finalPath, WholeWriteBody(64 * 1024, 5));
    limit.reset();

    ASSERT_TRUE(write.IsFailed());
    try {
        write.Result();
    } catch (const IoError& e) {
        std::string expected = c.error;
        // The data folder is known only at run time, so the table holds placeholders that are
        // filled in here. The expected text names the final path and not the temporary, which
        // means nothing to a user.
        for (auto [from, to] : {std::pair<std::string, std::string>{"<final>", finalPath},
                                std::pair<std::string, std::string>{"<folder>", P("Downloads")}}) {
            if (size_t at = expected.find(from); at != std::string::npos) {
                expected.replace(at, from.size(), to);
            }
        }
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_THAT(Names(Staging()), IsEmpty()) << "no temporary is left";
    if (c.oldFile) {
        EXPECT_EQ(ReadRaw(finalPath), c.oldFile);
    } else if (c.fileWhereFolder) {
        EXPECT_EQ(ReadRaw(P("Downloads")), "the user's own file");
    } else if (c.folderAtFinalPath) {
        EXPECT_TRUE(fs::is_directory(finalPath));
    } else {
        EXPECT_FALSE(fs::exists(P("Downloads"))) << "a write that fails before its end makes no folder";
    }
}

INSTANTIATE_TEST_SUITE_P(, WholeWriteFailure,
                         testing::Values(FailureCase{"FailsPartWay", nullptr, false, false, true,
                                                     "cannot write <final>: File too large"},
                                         FailureCase{"FailsPartWayOverAnOldFile", "old", false, false, true,
                                                     "cannot write <final>: File too large"},
                                         FailureCase{"FileWhereTheFolderGoes", nullptr, true, false, false,
                                                     "cannot create directory <folder>: Not a directory"},
                                         FailureCase{"FolderAtTheFinalPath", nullptr, false, true, false,
                                                     "cannot write <final>: Is a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WholeWriteTest, CancellationBeforeTheWorkOrAtTheCommitPointLeavesNothing) {
    const std::string finalPath = P("Downloads/stone.mcaddon");
    engine::CancellationSource source;
    source.Cancel();
    Task<void> write = files_.WriteWholeAsync(finalPath, ByteBuffer::CopyOf(AsBytes("body")), source.Token());
    ASSERT_TRUE(t_.RunUntil([&] { return write.IsDone(); }));
    EXPECT_TRUE(write.IsCancelled());

    // The cancelled task above never gets as far as a commit, so a staged write is driven by hand:
    // its body is already in the temporary when Commit sees the cancelled token.
    engine::detail::StagedWrite staged(Staging(), finalPath);
    staged.Append("body", 4);
    auto token = source.Token();
    EXPECT_THROW(staged.Commit(&token), OperationCancelled);
    // The object is still in scope when the folder is checked, so its destructor would come too
    // late to clear the temporary.
    staged.Abort();
    EXPECT_THAT(Names(Staging()), IsEmpty());
    EXPECT_FALSE(fs::exists(P("Downloads")));
}

TEST_F(WholeWriteTest, WithoutAPersistentDataPathNothingIsWritten) {
    files_.SetPersistentDataPath("");
    Task<void> write = files_.WriteWholeAsync(P("Downloads/a.zip"), ByteBuffer::CopyOf(AsBytes("body")));
    ASSERT_TRUE(t_.RunUntil([&] { return write.IsDone(); }));
    ASSERT_TRUE(write.IsFailed());
    // A missing data path is a mistake in the setup, reported as a logic_error and not as an
    // IoError.
    EXPECT_THROW(write.Result(), std::logic_error);
    // Looks at the data folder itself, so a staging folder created there would fail the test too.
    EXPECT_THAT(Names(data_.Path()), IsEmpty());
}

// ---- Two players on one data folder

TEST_F(WholeWriteTest, ASweepLeavesAnotherProcesssRunningWriteAloneAndBothWritesLand) {
    const std::string finalPath = P("Downloads/stone.mcaddon");
    const std::string theirs = WholeWriteBody(256 * 1024, 1);
    const std::string ours = WholeWriteBody(128 * 1024, 2);
    // The seed "1" matches the one used for theirs, so the helper builds the same body on its side
    // and only the size and seed cross over.
    Helper other({"hold", data_.Path().string(), finalPath, std::to_string(theirs.size()), "1"});
    // Waiting for this line ensures that the other temporary exists before this process starts its
    // sweep. The path follows the 7 characters of "staged ".
    const std::string staged = other.Line();
    ASSERT_EQ(staged.rfind("staged ", 0), 0u) << staged;
    const std::string theirTemporary = staged.substr(7);
    ASSERT_TRUE(fs::exists(theirTemporary));

    // This write sweeps the staging folder while the other process still writes the same name.
    Task<void> write = Write(finalPath, ours);
    ASSERT_TRUE(write.IsSucceeded()) << engine::DescribeError(write.Error());
    EXPECT_TRUE(Holds(finalPath, ours));
    EXPECT_TRUE(fs::exists(theirTemporary)) << "the sweep took a file that a running writer holds";

    other.Say("commit");
    EXPECT_EQ(other.Line(), "committed");
    EXPECT_EQ(other.Wait(), 0);
    EXPECT_TRUE(Holds(finalPath, theirs)) << "the later rename wins, whole";
    EXPECT_THAT(Names(Staging()), IsEmpty());
}

TEST_F(WholeWriteTest, TheLeftoverOfADeadProcessIsSweptByTheNextWrite) {
    const std::string finalPath = P("Downloads/stone.mcaddon");
    Helper other({"hold", data_.Path().string(), finalPath, "4096", "1"});
    const std::string staged = other.Line();
    ASSERT_EQ(staged.rfind("staged ", 0), 0u) << staged;
    // SIGKILL cannot be caught, so no destructor runs in the helper and its temporary stays
    // behind.
    other.Kill();
    // Reaping first makes sure the process has ended, and with it its hold on the file, before the
    // next write sweeps.
    EXPECT_EQ(other.Wait(), 128 + SIGKILL);
    ASSERT_THAT(Names(Staging()), ElementsAre(fs::path(staged.substr(7)).filename().string()));

    // A different final name shows that the sweep is not limited to leftovers of the name being
    // written.
    Task<void> write = Write(P("Downloads/iron.mcaddon"), "iron");
    ASSERT_TRUE(write.IsSucceeded()) << engine::DescribeError(write.Error());
    EXPECT_THAT(Names(Staging()), IsEmpty());
    EXPECT_THAT(Names(P("Downloads")), ElementsAre("iron.mcaddon")) << "the dead write left nothing in place";
}

TEST_F(WholeWriteTest, TwoProcessesWritingOneNameAtOnceBothCompleteEveryWrite) {
    const std::string finalPath = P("Downloads/stone.mcaddon");
    constexpr size_t kSize = 256 * 1024;
    constexpr int kWrites = 25;
    Helper first(
        {"write", data_.Path().string(), finalPath, std::to_string(kSize), "1", std::to_string(kWrites)});
    Helper second(
        {"write", data_.Path().string(), finalPath, std::to_string(kSize), "2", std::to_string(kWrites)});
    // Both helpers are already started and wait for this line, so process start-up does not keep
    // their runs of 25 writes apart.
    first.Say("go");
    second.Say("go");
    EXPECT_EQ(first.Line(), "wrote " + std::to_string(kWrites));
    EXPECT_EQ(second.Line(), "wrote " + std::to_string(kWrites));
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    // Either process may rename last, so both bodies are accepted. The seeds differ, so a mix of
    // the two would match neither.
    EXPECT_TRUE(Holds(finalPath, WholeWriteBody(kSize, 1)) || Holds(finalPath, WholeWriteBody(kSize, 2)))
        << "the final file is one whole body";
    EXPECT_THAT(Names(Staging()), IsEmpty());
}

}  // namespace
