/*
 * Checks that a file holding secrets is read in full when only its owner may access it, and is
 * otherwise refused with an error the user can act on. The refusals are a table: each row says
 * what to put in a fresh temporary folder, which error kind to expect and which text the message
 * must contain. The files are real and their modes are set with chmod, so the checks run against
 * the file system itself.
 */
#include "engine/io/owner_only_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/temp_dir.h"

using engine::OwnerOnlyReadError;
using testing::HasSubstr;
using testing_support::TempDir;
using Kind = OwnerOnlyReadError::Kind;

namespace {

TEST(OwnerOnlyFile, ReadsAnOwnerOnlyFileInFull) {
    TempDir dir;
    std::string content(10000, 'x');  // more than one read
    content += "end";
    // The stream is a temporary, so the content is flushed and the file closed before the read
    // below.
    std::ofstream(dir / "secrets.json") << content;
    ::chmod((dir / "secrets.json").c_str(), 0600);
    EXPECT_EQ(engine::ReadOwnerOnlyFile(dir / "secrets.json", "the settings"), content);
}

struct Refused {
    const char* name;
    const char* file;  // under the temporary folder
    int mode;          // of a file written there; 0 writes nothing
    Kind kind;
    const char* message;  // {file} stands for the file's path
};

void PrintTo(const Refused& c, std::ostream* os) {
    *os << c.name;
}

class OwnerOnlyRefusal : public testing::TestWithParam<Refused> {};

TEST_P(OwnerOnlyRefusal, SaysWhatIsWrongAndHowToFixIt) {
    const Refused& c = GetParam();
    TempDir dir;
    // For the file name "." this is the temporary folder itself, which exists without anything
    // being written.
    std::string path = dir / c.file;
    if (c.mode != 0) {
        std::ofstream(path) << "{}";
        ::chmod(path.c_str(), static_cast<mode_t>(c.mode));
    }
    std::string expected = c.message;
    // The path is known only at run time, so the six characters of {file} are replaced here. Rows
    // without the placeholder are compared as they stand.
    if (auto at = expected.find("{file}"); at != std::string::npos) {
        expected.replace(at, 6, path);
    }
    try {
        engine::ReadOwnerOnlyFile(path, "'settings'");
        ADD_FAILURE() << "read " << path;
    } catch (const OwnerOnlyReadError& e) {
        EXPECT_EQ(e.GetKind(), c.kind);
        EXPECT_THAT(e.what(), HasSubstr(expected));
    }
}

// Each bad mode adds a single bit to 0600: 0640 lets the group read, 0602 lets others write.
// Either one is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerOnlyRefusal,
    testing::Values(
        Refused{"Missing", "absent.json", 0, Kind::CannotOpen, "cannot open 'settings': No such file"},
        Refused{"AFolder", ".", 0, Kind::NotARegularFile, "'settings' is not a regular file"},
        Refused{"ReadableByGroup", "s.json", 0640, Kind::OthersMayAccess,
                "'settings' holds secrets but group or others may access it; run: chmod 600 {file}"},
        Refused{"WritableByOthers", "s.json", 0602, Kind::OthersMayAccess, "run: chmod 600 {file}"}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace
