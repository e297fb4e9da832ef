/*
 * Runs the catalog's start-up as one coroutine: it waits for the token exchange, downloads both
 * documents side by side, then activates the scripts object and hands both texts to the home
 * screen. Each download records its own failure and still returns its body, so a failed request
 * does not itself end the start-up. When a later step throws, CauseOfVTX9 picks the earliest
 * recorded problem as the line to show, and the exception travels on.
 */
#include "src/startup/json_drop_box_download.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/async/cancellation.h"
#include "engine/async/routine.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/io/file_system.h"
#include "engine/net/http_request.h"
#include "engine/net/http_wait.h"
#include "src/dropbox/dropbox_helper.h"
#include "src/dropbox/request_failure.h"
#include "src/screens/home_screen_manager.h"
#include "src/startup/main_manager.h"

using Plugins::Scripts::Dropbox::DescribeFailedRequest;
using Plugins::Scripts::Dropbox::DropboxHelper;

void JsonDropBoxDownloadVTX9::OnFirstFrame() {
    RunStartUpVTX9().OwnedBy(Tasks()).Named("JsonDropBoxDownloadVTX9 start-up");
}

engine::Task<void> JsonDropBoxDownloadVTX9::RunStartUpVTX9() {
    try {
        engine::Task<void> initialize = DropboxHelper::Initialize(tokenProblemVTX9_);
        co_await initialize;

        // Both requests go out now; the guide's task runs on by itself if the content's fails.
        engine::Task<std::string> contentTask = DownloadJsonVTX9(dropboxJsonPathVTX9);
        contentTask.OwnedBy(Tasks());
        engine::Task<std::string> taskGuideJsonVTX9 = DownloadJsonVTX9(guideJsonPathVTX9);
        taskGuideJsonVTX9.OwnedBy(Tasks()).Named("JsonDropBoxDownloadVTX9 guide download");

        // The content is awaited first, so its exception is the one that ends the task when both
        // downloads throw.
        std::string contentJsonVTX9 = co_await contentTask;
        std::string guideJson = co_await taskGuideJsonVTX9;

        // Looked up only after the downloads, since the object may have gone away while they ran.
        MainManagerVTX9* scripts = scriptsObjVTX9.Get();
        if (!scripts) {
            throw std::logic_error(
                DebugName() +
                ": scriptsObjVTX9 is not set; point it at the MainManagerVTX9 of the scripts object");
        }
        // Runs the creation steps below it now: the main manager registers, the home screen wakes.
        scripts->Owner().SetActive(true);
        HomeScreenManagerVTX9* home = scripts->HomeManagerVTX9();
        if (!home) {
            throw std::logic_error(
                scripts->DebugName() +
                ": homeScreenManagerVTX9 is not set; point it at the home screen component");
        }
        home->InitWithJsonsVTX9(contentJsonVTX9, guideJson);
    } catch (const engine::OperationCancelled&) {
        // Has to come before the general handler, which would record a cancelled start-up as a
        // failure.
        throw;
    } catch (...) {
        // The error still reaches the log as unhandled; the loading view shows the cause.
        startUpFailureVTX9_ = CauseOfVTX9(std::current_exception());
        throw;
    }
}

std::string JsonDropBoxDownloadVTX9::CauseOfVTX9(const std::exception_ptr& error) const {
    // The earliest failure explains the later ones: without a token every document fails.
    if (!tokenProblemVTX9_->empty()) {
        return *tokenProblemVTX9_;
    }
    // A recorded download problem wins over the exception itself. If the content came back as HTTP
    // 404 and the home screen then throws on that body, the line shown names the document and its
    // download problem. The content is looked up before the guide.
    for (const std::string* path : {&dropboxJsonPathVTX9, &guideJsonPathVTX9}) {
        if (auto it = downloadProblemsVTX9_.find(*path); it != downloadProblemsVTX9_.end()) {
            return *path + ": " + it->second;
        }
    }
    try {
        // Thrown again only to sort it by type; each branch returns, so nothing leaves this
        // function.
        std::rethrow_exception(error);
    } catch (const engine::IoError& e) {
        return "cannot write to the data folder: " +
               (e.Reason().empty() ? std::string(e.what()) : e.Reason());
    } catch (const std::exception& e) {
        return DropboxHelper::WithoutSecrets(e.what());
    } catch (...) {
        return "an error of an unknown kind";
    }
}

// The path is taken by value because the coroutine uses it after its waits, when a caller's string
// could be gone.
engine::Task<std::string> JsonDropBoxDownloadVTX9::DownloadJsonVTX9(std::string relativePathToFile) {
    engine::FileSystem& files = engine::FileSystem::Current();
    const std::string& dataPath = files.RequirePersistentDataPath("the local copy of " + relativePathToFile);
    std::unique_ptr<engine::HttpRequest> request =
        DropboxHelper::GetRequestForFileDownload(relativePathToFile);
    co_await engine::SendAndWait(*request);
    std::string text = request->Text();
    std::string failure;
    if (request->Result() != engine::HttpResult::Success) {
        // The body still goes on as the document; this only says that it is not one.
        failure = request->Result() == engine::HttpResult::ProtocolError
                      ? "HTTP " + std::to_string(request->StatusCode())
                      : DropboxHelper::WithoutSecrets(request->Error());
        // Two wordings of one failure: `failure` is for the log warning below, this one for the
        // cause shown to people. The key must be the path exactly as in the scene settings,
        // because CauseOfVTX9 looks it up by them.
        downloadProblemsVTX9_[relativePathToFile] = DescribeFailedRequest(*request);
    }
    // Everything needed has been copied out by now; the request is released before the file write
    // and must not be used below.
    request.reset();
    GetLog().Info(DropboxHelper::WithoutSecrets(text));
    if (!failure.empty()) {
        GetLog().Warning(relativePathToFile + ": download failed: " + failure);
    }

    engine::Task<void> write = files.WriteAllTextAsync(dataPath + "/" + relativePathToFile, text);
    // The text is handed on only after the write has finished, so a write error ends the start-up
    // and CauseOfVTX9 can word it as a data folder problem.
    co_await write;
    co_return text;
}
