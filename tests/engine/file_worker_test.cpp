// Files: existence tests, folders, whole-file reads and writes (synchronous and on the worker pool),
// atomic replacement, cancellation and frames destroyed while a job runs. Also runs under
// ThreadSanitizer. Tests run as root, so failures are made without permission tricks: a missing folder,
// a directory in the target's place, a file-size limit (RLIMIT_FSIZE) that makes write() fail part-way,
// and named pipes that hold a worker inside a read until the test lets it go.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/io/file_system.h"
#include "engine/io/posix_files.h"
#include "engine/io/thread_pool_file_job_runner.h"
#include "tests/engine/file_test_support.h"
#include "tests/support/frame_harness.h"

using engine::CancellationSource;
using engine::FileSystem;
using engine::IoError;
using engine::OperationCancelled;
using engine::Task;
using testing::HasSubstr;
using testing_support::FileSizeLimit;
using testing_support::TempDir;
using testing_support::TestFrames;
using testing_support::WaitRealTime;

namespace {

namespace fs = std::filesystem;

// Reads through the standard library, so a check of what FileSystem wrote doesn't depend on
// FileSystem itself. A missing file yields an empty string, not an error.
std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteRaw(const std::string& path, const std::string& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are in the file before the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no set order, while ElementsAre compares position by
    // position. The listing holds whatever lies directly in the folder, so a temporary file left
    // behind makes such a comparison fail.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A named pipe that holds a worker inside ReadAllBytes: the reader's open() returns once the test opens
// the write end (WaitForReader), and its read() returns once the test writes and closes (Release).
class PipeGate {
  public:
    // Throws because a constructor can't use gtest's ASSERT macros. mkfifo also fails when the
    // path exists, so each gate in a folder needs its own name.
    explicit PipeGate(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed for " + path_);
        }
    }
    ~PipeGate() {
        // Lets a worker still waiting in open() or read() go (to end of file), so the engine can join.
        if (fd_ < 0) {
            // O_NONBLOCK keeps the destructor from hanging: with no reader on the pipe, open()
            // fails at once and there is nobody to let go.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    const std::string& Path() const { return path_; }
    // True once a worker has the pipe open for reading (and is now blocked reading it).
    bool WaitForReader() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // An already open write end skips the loop, so Release can call this again after a test
        // has waited itself.
        while (fd_ < 0) {
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO while nobody reads
            if (fd_ < 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }
    // Waits for the reader first, so the bytes always have a receiver. Closing the only write end
    // gives the reader end of file, which a whole-file read needs before it can return.
    void Release(const std::string& data) {
        if (WaitForReader()) {
            EXPECT_EQ(::write(fd_, data.data(), data.size()), static_cast<ssize_t>(data.size()));
            ::close(fd_);
            // Marks the descriptor as closed, so the destructor doesn't close the same number a
            // second time.
            fd_ = -1;
        }
    }

  private:
    std::string path_;
    // Negative while this gate holds no write end: before a reader arrives and again after
    // Release.
    int fd_ = -1;
};

class FileTest : public testing::Test {
  protected:
    // Members are destroyed in reverse order, so the frames and their services go before the
    // folder their workers may still be using.
    TempDir dir_;
    TestFrames t_;
    // Runs anew for each test and uses t_, so it must stay declared below it. The runner gets the
    // queue of t_, which is where finished jobs post their completions.
    FileSystem& files_ = t_.AddService<FileSystem>(engine::MakeThreadPoolFileJobRunner(t_.GetQueue()));
    FileSystem& GetFiles() { return files_; }
    std::string P(const std::string& relative) const { return dir_ / relative; }

    // Steps the harness until the task ends in whatever way: success, failure or cancellation.
    // Callers assert the returned value before they look at the outcome.
    template <class T>
    bool RunUntilDone(const Task<T>& task) {
        return t_.RunUntil([&] { return task.IsDone(); });
    }
};

TEST_F(FileTest, SynchronousBytesAndTextRoundTripExactly) {
    // The length is given because the data starts with a zero byte; without it the string would
    // end there and be empty. The seven bytes are 00, 01, FF, FE, two letters and 00.
    std::string binary("\0\x01\xFF\xFEzz\0", 7);
    FileSystem::WriteAllBytes(P("a.bin"), Bytes(binary));
    EXPECT_EQ(ReadRaw(P("a.bin")), binary);
    EXPECT_EQ(FileSystem::ReadAllBytes(P("a.bin")), Bytes(binary));

    const std::string text = "h\xC3\xA9llo\nw\xC3\xB6rld";
    FileSystem::WriteAllText(P("a.txt"), text);
    EXPECT_EQ(ReadRaw(P("a.txt")), text);  // no byte-order mark written
    EXPECT_EQ(FileSystem::ReadAllText(P("a.txt")), text);

    // Zero bytes of content must still produce a file, and reading it back must give an empty
    // string instead of an error.
    FileSystem::WriteAllText(P("empty.txt"), "");
    EXPECT_TRUE(FileSystem::FileExists(P("empty.txt")));
    EXPECT_EQ(FileSystem::ReadAllText(P("empty.txt")), "");
    EXPECT_THAT(Names(dir_.Path()), testing::ElementsAre("a.bin", "a.txt", "empty.txt"));
}

TEST_F(FileTest, ReadingTextDropsALeadingByteOrderMark) {
    WriteRaw(P("bom.txt"), "\xEF\xBB\xBFjson");
    EXPECT_EQ(FileSystem::ReadAllText(P("bom.txt")), "json");
    // Three bytes of the mark plus the four of "json" make 7: only the text call strips the mark.
    EXPECT_EQ(FileSystem::ReadAllBytes(P("bom.txt")).size(), 7u);  // bytes stay bytes
}

TEST_F(FileTest, ReplacingAFileKeepsItsPermissionBits) {
    WriteRaw(P("secret.json"), "old");
    ::chmod(P("secret.json").c_str(), 0600);
    // A replacement arrives as a new file renamed over the old one, so the old mode survives only
    // if the writer carries it over. Otherwise a private file would become readable by others
    // after its first save.
    FileSystem::WriteAllText(P("secret.json"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(P("secret.json").c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the nine permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadRaw(P("secret.json")), "new");
}

TEST_F(FileTest, FileExistsIsTrueOnlyForARegularFile) {
    fs::create_directory(P("folder"));
    WriteRaw(P("file"), "x");
    ::mkfifo(P("pipe").c_str(), 0600);
    EXPECT_TRUE(FileSystem::FileExists(P("file")));
    EXPECT_FALSE(FileSystem::FileExists(P("folder")));
    // A pipe exists as a path but is no regular file. Treating it as one could lead a caller into
    // a read that blocks until somebody writes.
    EXPECT_FALSE(FileSystem::FileExists(P("pipe")));
    EXPECT_FALSE(FileSystem::FileExists(P("missing")));
    EXPECT_FALSE(FileSystem::FileExists(""));
    EXPECT_TRUE(FileSystem::DirectoryExists(P("folder")));
    EXPECT_FALSE(FileSystem::DirectoryExists(P("file")));
    EXPECT_FALSE(FileSystem::DirectoryExists(P("missing")));
}

TEST_F(FileTest, CreateDirectoriesMakesEveryMissingParentAndAcceptsAnExistingFolder) {
    FileSystem::CreateDirectories(P("a/b/c/d"));
    EXPECT_TRUE(FileSystem::DirectoryExists(P("a/b/c/d")));
    FileSystem::CreateDirectories(P("a/b/c/d"));  // already there: fine
    FileSystem::CreateDirectories(P("a/b/c/d/"));
    // With a regular file as a parent, the folder can't be made. The error must carry the full
    // path that was asked for, not the parent at which the creation stopped.
    WriteRaw(P("a/file"), "x");
    try {
        FileSystem::CreateDirectories(P("a/file/sub"));
        ADD_FAILURE() << "a folder under a file was created";
    } catch (const IoError& e) {
        EXPECT_EQ(e.Path(), P("a/file/sub"));
        EXPECT_THAT(e.what(), HasSubstr("cannot create directory " + P("a/file/sub") + ": "));
    }
    // An existing entry is accepted only if it is a folder; a regular file of that name is an
    // error.
    EXPECT_THROW(FileSystem::CreateDirectories(P("a/file")), IoError);
}

TEST_F(FileTest, ErrorsNameThePathAndTheSystemsReason) {
    try {
        FileSystem::ReadAllBytes(P("nope.json"));
        ADD_FAILURE();
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read " + P("nope.json") + ": No such file or directory");
        EXPECT_EQ(e.Path(), P("nope.json"));
    }
    try {
        FileSystem::WriteAllText(P("x/y/z.json"), "{}");
        ADD_FAILURE();
    } catch (const IoError& e) {
        // The exact comparison also shows that the message names the target the caller passed and
        // not the temporary file written beside it.
        EXPECT_EQ(std::string(e.what()), "cannot write " + P("x/y/z.json") + ": No such file or directory");
    }
    fs::create_directory(P("folder"));
    try {
        // Linux lets a directory be opened for reading and refuses the read() with EISDIR, so an
        // error check on open() alone wouldn't notice this case.
        FileSystem::ReadAllText(P("folder"));
        ADD_FAILURE();
    } catch (const IoError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Is a directory"));
    }
}

TEST_F(FileTest, AWriteIntoAMissingFolderFailsAndCreatesNothing) {
    EXPECT_THROW(FileSystem::WriteAllText(P("missing/content.json"), "{}"), IoError);
    EXPECT_FALSE(fs::exists(P("missing")));
    // An empty listing rules out both a newly made parent folder and a stray temporary file.
    EXPECT_TRUE(Names(dir_.Path()).empty());
}

TEST_F(FileTest, AWriteOverADirectoryFailsAndLeavesItAndNoTemporaryFile) {
    fs::create_directory(P("content.json"));
    // The file inside shows that the folder was neither emptied nor swapped for a new one by the
    // failed write.
    WriteRaw(P("content.json/inside"), "keep");
    try {
        FileSystem::WriteAllText(P("content.json"), "{}");
        ADD_FAILURE();
    } catch (const IoError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Is a directory"));
    }
    EXPECT_THAT(Names(dir_.Path()), testing::ElementsAre("content.json"));
    EXPECT_EQ(ReadRaw(P("content.json/inside")), "keep");
}

TEST_F(FileTest, AWriteThatFailsPartWayLeavesTheOldFileUntouchedAndNoTemporaryFile) {
    WriteRaw(P("content.json"), "old content");
    // 64 KiB against a limit of 4096 bytes: the beginning fits and a later write() fails with
    // EFBIG, whose text is "File too large". The old content is far below the limit, so only the
    // new data can hit it.
    const std::string big(64 * 1024, 'n');
    {
        FileSizeLimit limit(4096);
        try {
            FileSystem::WriteAllText(P("content.json"), big);
            ADD_FAILURE() << "the write went through despite the file-size limit";
        } catch (const IoError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write " + P("content.json") + ": File too large");
        }
    }
    EXPECT_EQ(ReadRaw(P("content.json")), "old content");
    EXPECT_THAT(Names(dir_.Path()), testing::ElementsAre("content.json"));
}

TEST_F(FileTest, AnAsynchronousWriteThatFailsPartWayEndsWithTheErrorAndKeepsTheOldFile) {
    WriteRaw(P("content.json"), "old content");
    // The limit stays in scope for the whole test because the worker writes at some later moment.
    // A resource limit belongs to the process, so it holds on the worker thread too.
    FileSizeLimit limit(4096);
    auto task = GetFiles().WriteAllBytesAsync(P("content.json"), std::vector<uint8_t>(64 * 1024, 'n'));
    ASSERT_TRUE(RunUntilDone(task));
    EXPECT_TRUE(task.IsFailed());
    // Result() rethrows on the calling thread what went wrong on the worker.
    EXPECT_THROW(task.Result(), IoError);
    EXPECT_EQ(ReadRaw(P("content.json")), "old content");
    EXPECT_THAT(Names(dir_.Path()), testing::ElementsAre("content.json"));
}

TEST_F(FileTest, AsynchronousBytesAndTextRoundTripAndCompleteOnlyDuringADrain) {
    // Ten bytes: 00, 80, FF and the seven letters of "payload". The explicit length again keeps
    // the leading zero from ending the string.
    std::string binary("\0\x80\xFFpayload", 10);
    auto write = GetFiles().WriteAllBytesAsync(P("p.bin"), Bytes(binary));
    EXPECT_FALSE(write.IsDone());
    // The worker renames the file, then posts; the task completes only when the main queue runs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits in real time without stepping frames or draining the queue. Both conditions are
    // needed: the file proves the rename, the queued work proves that the completion was posted.
    while (!(FileSystem::FileExists(P("p.bin")) && t_.GetQueue().HasWork()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The file is in place and the completion is waiting, yet the task isn't done: code awaiting
    // it continues on the thread that drains, never on a worker.
    EXPECT_FALSE(write.IsDone());
    t_.GetQueue().Drain();
    ASSERT_TRUE(write.IsDone());
    EXPECT_TRUE(write.IsSucceeded());

    auto read = GetFiles().ReadAllBytesAsync(P("p.bin"));
    ASSERT_TRUE(RunUntilDone(read));
    EXPECT_EQ(read.Result(), Bytes(binary));

    auto writeText = GetFiles().WriteAllTextAsync(P("t.json"), "{\"k\": \"\xC3\xA9\"}");
    ASSERT_TRUE(RunUntilDone(writeText));
    // A Task<void> has no value to compare; the call is there to throw if the write failed.
    writeText.Result();
    EXPECT_EQ(ReadRaw(P("t.json")), "{\"k\": \"\xC3\xA9\"}");
    auto readText = GetFiles().ReadAllTextAsync(P("t.json"));
    ASSERT_TRUE(RunUntilDone(readText));
    EXPECT_EQ(readText.Result(), "{\"k\": \"\xC3\xA9\"}");

    auto missing = GetFiles().ReadAllTextAsync(P("missing.json"));
    ASSERT_TRUE(RunUntilDone(missing));
    EXPECT_TRUE(missing.IsFailed());
    EXPECT_THROW(missing.Result(), IoError);
}

TEST_F(FileTest, ACancelledTokenBeforeTheCallEndsTheTaskCancelledAndWritesNothing) {
    CancellationSource source;
    // Cancelled before either call is made, so no timing is involved. The read of a file that
    // doesn't exist must also end as cancelled and not as an I/O error.
    source.Cancel();
    auto write = GetFiles().WriteAllTextAsync(P("c.json"), "{}", source.Token());
    auto read = GetFiles().ReadAllTextAsync(P("c.json"), source.Token());
    t_.StepFrames(2);
    EXPECT_TRUE(write.IsCancelled());
    EXPECT_TRUE(read.IsCancelled());
    EXPECT_THROW(write.Result(), OperationCancelled);
    EXPECT_TRUE(Names(dir_.Path()).empty());
}

TEST_F(FileTest, CancellationBeforeTheJobStartsOnTheWorkerWritesNothing) {
    // Both workers are held inside reads, so the write waits in the pool's queue.
    PipeGate first(P("first.pipe"));
    PipeGate second(P("second.pipe"));
    auto readFirst = GetFiles().ReadAllBytesAsync(first.Path());
    auto readSecond = GetFiles().ReadAllBytesAsync(second.Path());
    // A read that was merely queued holds no worker. Only after both gates report a reader is it
    // certain that the write below has to wait.
    ASSERT_TRUE(first.WaitForReader());
    ASSERT_TRUE(second.WaitForReader());

    CancellationSource source;
    auto write = GetFiles().WriteAllTextAsync(P("c.json"), "{}", source.Token());
    // Must come before the gates are released: a freed worker may pick up the write at once and
    // would otherwise find a token that isn't cancelled yet.
    source.Cancel();
    first.Release("1");
    second.Release("2");
    ASSERT_TRUE(t_.RunUntil([&] { return write.IsDone() && readFirst.IsDone() && readSecond.IsDone(); }));
    EXPECT_TRUE(write.IsCancelled());
    // The held reads have no token of their own, so cancelling the write leaves their results
    // intact.
    EXPECT_EQ(readFirst.Result(), Bytes("1"));
    EXPECT_EQ(readSecond.Result(), Bytes("2"));
    EXPECT_THAT(Names(dir_.Path()), testing::ElementsAre("first.pipe", "second.pipe"));
}

TEST_F(FileTest, AReadCancelledWhileItRunsDeliversNothingAndEndsCancelled) {
    PipeGate gate(P("slow.pipe"));
    CancellationSource source;
    auto read = GetFiles().ReadAllTextAsync(gate.Path(), source.Token());
    ASSERT_TRUE(gate.WaitForReader());  // the read has started
    // The reader has the pipe open but no data yet, so cancellation falls in the middle of the
    // job. The bytes sent next let the read finish, and its result is then discarded.
    source.Cancel();
    gate.Release("data");
    ASSERT_TRUE(RunUntilDone(read));
    EXPECT_TRUE(read.IsCancelled());
}

TEST_F(FileTest, CancellationAtTheCommitPointRemovesTheTemporaryFileAndKeepsTheOldOne) {
    WriteRaw(P("content.json"), "old");
    CancellationSource source;
    source.Cancel();
    auto token = source.Token();
    // Calls the writer directly on this thread with a token cancelled beforehand, which reaches
    // the check before the rename without a race against a worker. The 3 is the length of "new".
    EXPECT_THROW(engine::detail::WriteFileAtomically(P("content.json"), "new", 3, &token),
                 OperationCancelled);
    EXPECT_EQ(ReadRaw(P("content.json")), "old");
    EXPECT_THAT(Names(dir_.Path()), testing::ElementsAre("content.json"));
}

TEST_F(FileTest, AWriteThatHasRenamedIsDoneEvenIfCancellationComesAfterIt) {
    // The sound reading of "checked after the work" for a write: the check is the commit point, just
    // before the rename. Once the new file is in place the write has happened, and its task says so.
    WriteRaw(P("content.json"), "old");
    CancellationSource source;
    auto write = GetFiles().WriteAllTextAsync(P("content.json"), "new", source.Token());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The new content serves as the sign that the rename has happened. Nothing drains the queue
    // here, so the task is still unfinished when the cancellation arrives.
    while (ReadRaw(P("content.json")) != "new" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    source.Cancel();
    ASSERT_TRUE(RunUntilDone(write));
    EXPECT_TRUE(write.IsSucceeded());
    EXPECT_EQ(ReadRaw(P("content.json")), "new");
}

TEST_F(FileTest, TemporaryFilesOfAWriteAreInTheSameFolderAndRecognisable) {
    // The temporary file is gone by the time the write returns, so a listing can't show it; the
    // kernel's event queue still can. IN_NONBLOCK makes the read below return instead of hanging
    // if there were no events.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to exist before the write, since inotify reports only what happens after it
    // was added.
    ASSERT_GE(::inotify_add_watch(watch, dir_.Path().c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    FileSystem::WriteAllText(P("content.json"), "{}");
    alignas(inotify_event) char buffer[8192];
    std::vector<std::string> created;
    ssize_t n = ::read(watch, buffer, sizeof buffer);
    // Events vary in length: a fixed header, then len bytes of padded name. The step must add
    // both, or the next header would be read from the middle of a name. A failed read gives a
    // negative n and skips the loop.
    for (ssize_t at = 0; at < n;) {
        auto* event = reinterpret_cast<inotify_event*>(buffer + at);
        // The rename into place is reported as a move, not a creation, so only the temporary file
        // is collected and the count below is exactly one.
        if (event->len > 0 && (event->mask & IN_CREATE)) {
            created.emplace_back(event->name);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    ::close(watch);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(FileSystem::IsTemporaryName(created[0])) << created[0];
    // rfind with start position 0 can match only at the very beginning, which makes this a
    // starts-with test: target name first, then the marker.
    EXPECT_EQ(created[0].rfind("content.json" + std::string(FileSystem::kTempMarker), 0), 0u) << created[0];
    EXPECT_THAT(Names(dir_.Path()), testing::ElementsAre("content.json"));
}

TEST(FileNames, TemporaryNamesAreRecognisedStrictly) {
    struct Case {
        const char* name;
        bool temporary;
    };
    // A temporary name is a non-empty file name, the marker and exactly 16 lower-case hex digits
    // at the end. A looser match could take a user's own file, such as the last case, for a
    // leftover. Folders in front are allowed.
    const Case cases[] = {
        {"content.json.tmp-write-0123456789abcdef", true},
        {"/data/images/a.png.tmp-write-fedcba9876543210", true},
        {".hidden.tmp-write-0000000000000000", true},
        {"content.json", false},
        {"content.json.tmp-write-", false},
        {".tmp-write-0123456789abcdef", false},               // no name before the marker
        {"content.json.tmp-write-0123456789ABCDEF", false},   // upper case is not ours
        {"content.json.tmp-write-0123456789abcde", false},    // too short
        {"content.json.tmp-write-0123456789abcdefg", false},  // too long
        {"content.json.tmp-write-0123456789abcdef.bak", false},
        {"my.tmp-write-notes.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSystem::IsTemporaryName(c.name), c.temporary) << c.name;
    }
}

TEST_F(FileTest, ThePersistentDataPathIsKeptWithoutATrailingSlashAndRequiredBeforeWritersUseIt) {
    try {
        // Using the path before it is set is a mistake in the calling code, so it raises
        // logic_error and not IoError. The message names both the user of the path and the call
        // that sets it.
        GetFiles().RequirePersistentDataPath("the picture cache");
        ADD_FAILURE() << "an unset path was given out";
    } catch (const std::logic_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("no persistent data path for the picture cache"));
        EXPECT_THAT(e.what(), HasSubstr("FileSystem::SetPersistentDataPath"));
    }
    GetFiles().SetPersistentDataPath(dir_.Path().string() + "//");
    EXPECT_EQ(GetFiles().RequirePersistentDataPath("the picture cache"), dir_.Path().string());
    EXPECT_EQ(GetFiles().PersistentDataPath(), dir_.Path().string());
    // The root is the exception to the trimming: without its only slash the path would be empty.
    GetFiles().SetPersistentDataPath("/");
    EXPECT_EQ(GetFiles().PersistentDataPath(), "/");
}

// A task bound to a component that reads through the pool; `resumed` outlives the component.
Task<void> ReadThenMark(FileSystem& files, std::string path, bool* resumed) {
    // The path is a by-value parameter, so it lives in the coroutine frame and stays valid across
    // the suspension. The flag is set only if the frame is resumed after this line.
    std::string text = co_await files.ReadAllTextAsync(std::move(path));
    *resumed = true;
}

TEST_F(FileTest, AFrameDestroyedWhileItsJobRunsIsNeverResumed) {
    PipeGate gate(P("slow.pipe"));
    auto& object = t_.Scene().CreateRoot("reader");
    auto& component = object.AddComponent<engine::Component>();
    bool resumed = false;
    auto task = ReadThenMark(GetFiles(), gate.Path(), &resumed);
    task.OwnedBy(component.Tasks());
    ASSERT_TRUE(gate.WaitForReader());  // the job runs on a worker
    // The object and its component go during the next frame step, while the worker is still
    // blocked in the pipe.
    engine::Destroy(object);
    t_.StepFrames(1);  // the component goes, and with it the task's frame
    EXPECT_TRUE(task.IsCancelled());
    gate.Release("late");
    // The job finishes and posts; the posted job finds nobody to resume.
    ASSERT_TRUE(t_.RunUntil([&] { return !t_.GetQueue().HasWork(); }));
    // If a completion still reached the destroyed frame, running these frames would set the flag
    // or touch freed memory, which a sanitizer run reports.
    t_.StepFrames(3);
    EXPECT_FALSE(resumed);
}

TEST_F(FileTest, AWriteWhoseFrameIsDestroyedBeforeTheJobStartsIsSkipped) {
    PipeGate first(P("first.pipe"));
    PipeGate second(P("second.pipe"));
    auto readFirst = GetFiles().ReadAllBytesAsync(first.Path());
    auto readSecond = GetFiles().ReadAllBytesAsync(second.Path());
    // Both workers must be stuck here, or one of them could carry out the write before its
    // component is destroyed.
    ASSERT_TRUE(first.WaitForReader());
    ASSERT_TRUE(second.WaitForReader());

    auto& object = t_.Scene().CreateRoot("writer");
    auto& component = object.AddComponent<engine::Component>();
    // No token is passed: the cancellation checked here comes purely from the loss of the frame.
    auto write = GetFiles().WriteAllTextAsync(P("w.json"), "{}");
    write.OwnedBy(component.Tasks());
    engine::Destroy(object);
    t_.StepFrames(1);
    EXPECT_TRUE(write.IsCancelled());
    first.Release("1");
    second.Release("2");
    // Waits for the reads only, as the write has already ended. Once the workers are free they get
    // to the queued write, which they must skip.
    ASSERT_TRUE(t_.RunUntil([&] { return readFirst.IsDone() && readSecond.IsDone(); }));
    t_.StepFrames(3);
    EXPECT_FALSE(FileSystem::FileExists(P("w.json")));  // a cancelled write writes nothing
    EXPECT_THAT(Names(dir_.Path()), testing::ElementsAre("first.pipe", "second.pipe"));
}

struct ShutdownCase {
    const char* name;
    // Chooses whether the component's teardown or the general shutdown of the harness destroys the
    // suspended frame.
    bool ownedByAComponent;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ShutdownCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const ShutdownCase& c, std::ostream* out) {
    *out << c.name;
}

class WriteAtShutdownTest : public testing::TestWithParam<ShutdownCase> {};

TEST_P(WriteAtShutdownTest, AWriteThatReachedItsRenameBeforeItsFrameWentIsSucceeded) {
    TempDir dir;
    // Held by pointer so that the test can run the whole shutdown in its middle and still look at
    // the task afterwards.
    auto frames = std::make_unique<TestFrames>();
    FileSystem& files =
        frames->AddService<FileSystem>(engine::MakeThreadPoolFileJobRunner(frames->GetQueue()));
    auto& component = frames->Scene().CreateRoot("writer").AddComponent<engine::Component>();
    auto write = files.WriteAllTextAsync(dir / "w.json", "new");
    if (GetParam().ownedByAComponent) {
        write.OwnedBy(component.Tasks());
    }
    // Renamed, and the completion posted; no frame has run it, so the shutdown destroys the frame first.
    ASSERT_TRUE(WaitRealTime([&] { return frames->GetQueue().HasWork(); }));
    // Confirms the order the test is about: the new content was in place before the shutdown
    // began.
    ASSERT_EQ(ReadRaw(dir / "w.json"), "new");
    // The task handle outlives the harness, its queue and the file service, so its outcome must
    // not depend on any of them.
    frames.reset();
    EXPECT_TRUE(write.IsSucceeded()) << engine::DescribeError(write.Error());
}

// The last argument turns each case's name into the end of the test name, for example "Unowned".
// gtest allows only letters, digits and underscores there, so the case names have no spaces.
INSTANTIATE_TEST_SUITE_P(Owners, WriteAtShutdownTest,
                         testing::Values(ShutdownCase{"OwnedByAComponent", true},
                                         ShutdownCase{"Unowned", false}),
                         [](const testing::TestParamInfo<ShutdownCase>& info) { return info.param.name; });

// Lets the held workers go when the services are released at shutdown: after every suspended frame has
// been destroyed, before the file workers are joined.
struct GateRelease {
    // Holds plain pointers and owns nothing: the gates must outlive the service that contains this
    // object.
    explicit GateRelease(std::vector<PipeGate*> gates) : gates_(std::move(gates)) {}
    ~GateRelease() {
        for (PipeGate* gate : gates_) {
            gate->Release("x");
        }
    }
    std::vector<PipeGate*> gates_;
};

// Starts a write from its own teardown. The task goes into an optional owned by the test, since a
// member would disappear with the component before anybody could check it.
class WritesOnDestroy : public engine::Component {
  public:
    WritesOnDestroy(FileSystem& files, std::string path, std::optional<Task<void>>& out)
        : files_(files), path_(std::move(path)), out_(out) {}
    void OnDestroy() override { out_ = files_.WriteAllTextAsync(path_, "late"); }

  private:
    FileSystem& files_;
    std::string path_;
    std::optional<Task<void>>& out_;
};

TEST(FileShutdown, AWriteQueuedAtShutdownEvenFromAnOnDestroyIsDroppedAndEndsCancelled) {
    TempDir dir;
    PipeGate first(dir / "first.pipe");
    PipeGate second(dir / "second.pipe");
    // Declared outside the block, so it outlives both the component that fills it and the harness.
    std::optional<Task<void>> late;
    {
        auto frames = std::make_unique<TestFrames>();
        FileSystem& files =
            frames->AddService<FileSystem>(engine::MakeThreadPoolFileJobRunner(frames->GetQueue()));
        // Without this service the shutdown would hang: joining the file workers waits for two
        // threads that are blocked in pipe reads.
        frames->AddService<GateRelease>(std::vector<PipeGate*>{&first, &second});
        auto readFirst = files.ReadAllBytesAsync(first.Path());
        auto readSecond = files.ReadAllBytesAsync(second.Path());
        ASSERT_TRUE(first.WaitForReader());
        ASSERT_TRUE(second.WaitForReader());  // both workers are held: the late write stays queued
        frames->Scene().CreateRoot("writer").AddComponent<WritesOnDestroy>(files, dir / "late.json", late);
        // Runs the whole sequence: OnDestroy queues the late write, the suspended frames go, the
        // gates open and the workers are joined. A freed worker must not pick up the late write in
        // between.
        frames.reset();
    }
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE(late->IsCancelled());
    EXPECT_THAT(Names(dir.Path()), testing::ElementsAre("first.pipe", "second.pipe"));
}

}  // namespace
