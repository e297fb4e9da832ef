// A second process for the whole-write tests: another player writing into the same data folder.
//
//   file_stage_helper hold DATA FINAL SIZE SEED
//     stages a body of SIZE bytes for FINAL in DATA's staging folder (sweeping it first, as every whole
//     write does), prints "staged <temporary path>", then waits for a line: "commit" commits and prints
//     "committed"; the end of input leaves without committing.
//   file_stage_helper write DATA FINAL SIZE SEED COUNT
//     waits for a line ("go"), then writes FINAL COUNT times through FileSystem::WriteWholeAsync and
//     prints "wrote COUNT", or "failed <error>" at the first write that does not succeed.
//
// Bodies come from WholeWriteBody(SIZE, SEED), so the test knows what each process wrote. Exit code 0
// on success, 1 on a failure, 2 on bad arguments.
#include <cstdio>
#include <iostream>
#include <string>

#include "engine/io/file_system.h"
#include "engine/io/posix_files.h"
#include "engine/io/thread_pool_file_job_runner.h"
#include "tests/engine/file_test_support.h"
#include "tests/support/frame_harness.h"

namespace {

int Hold(const std::string& data, const std::string& finalPath, const std::string& body) {
    engine::detail::StagedWrite write(data + "/" + std::string(engine::FileSystem::kStagingFolderName),
                                      finalPath);
    write.Append(body.data(), body.size());
    std::cout << "staged " << write.TemporaryPath() << std::endl;
    std::string line;
    if (!std::getline(std::cin, line) || line != "commit") {
        return 1;
    }
    write.Commit();
    std::cout << "committed" << std::endl;
    return 0;
}

int Write(const std::string& data, const std::string& finalPath, const std::string& body, int count) {
    std::string line;
    if (!std::getline(std::cin, line) || line != "go") {
        return 1;
    }
    testing_support::TestFrames frames;
    engine::FileSystem& files =
        frames.AddService<engine::FileSystem>(engine::MakeThreadPoolFileJobRunner(frames.GetQueue()));
    files.SetPersistentDataPath(data);
    for (int i = 0; i < count; ++i) {
        engine::Task<void> write =
            files.WriteWholeAsync(finalPath, engine::ByteBuffer::CopyOf(testing_support::AsBytes(body)));
        if (!frames.RunUntil([&] { return write.IsDone(); }) || !write.IsSucceeded()) {
            std::cout << "failed "
                      << (write.IsDone() ? engine::DescribeError(write.Error()) : "no end in time")
                      << std::endl;
            return 1;
        }
    }
    std::cout << "wrote " << count << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 6 || (mode == "write" && argc < 7) || (mode != "hold" && mode != "write")) {
        std::cerr
            << "usage: file_stage_helper hold DATA FINAL SIZE SEED | write DATA FINAL SIZE SEED COUNT\n";
        return 2;
    }
    const std::string body = testing_support::WholeWriteBody(std::stoul(argv[4]), std::stoul(argv[5]));
    try {
        return mode == "hold" ? Hold(argv[2], argv[3], body)
                              : Write(argv[2], argv[3], body, std::stoi(argv[6]));
    } catch (const std::exception& e) {
        std::cout << "failed " << e.what() << std::endl;
        return 1;
    }
}
