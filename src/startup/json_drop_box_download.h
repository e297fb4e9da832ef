// The catalog scene's start-up task.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/async/task.h"
#include "engine/core/component.h"
#include "engine/core/object.h"

class MainManagerVTX9;

class JsonDropBoxDownloadVTX9 : public engine::Component {
  public:
    // The main manager; its object is the scripts object, inactive until both documents are in. Scene
    // setting.
    engine::WeakRef<MainManagerVTX9> scriptsObjVTX9;
    // The documents' paths relative to the app folder, without a leading "/". Scene settings.
    std::string dropboxJsonPathVTX9;
    std::string guideJsonPathVTX9;

    // Starts the start-up task, once per load of the scene. It is bound to this component, and nothing
    // keeps it, so an error that ends it goes to the log as an unhandled error.
    void OnFirstFrame() override;

    // Why the start-up task ended with an error, in one line for people and without any secret: the
    // first cause seen, which may come before the step that ended the task (a refused token makes the
    // documents fail later). None while the task runs, after it succeeded, and when it was cancelled.
    const std::optional<std::string>& StartUpFailureVTX9() const { return startUpFailureVTX9_; }

  private:
    // Token, then both documents at once, then the hand-over to the home screen.
    engine::Task<void> RunStartUpVTX9();
    // Downloads one document, logs it, writes its local copy and completes with its text. A failed
    // download still gives whatever body arrived; its cause is logged as a warning and kept for
    // StartUpFailureVTX9.
    engine::Task<std::string> DownloadJsonVTX9(std::string relativePathToFile);
    std::string CauseOfVTX9(const std::exception_ptr& error) const;

    // Filled by the token exchange when it fails; shared, as the exchange is not bound to this component.
    std::shared_ptr<std::string> tokenProblemVTX9_ = std::make_shared<std::string>();
    // Why each failed download failed, by relative path.
    std::map<std::string, std::string> downloadProblemsVTX9_;
    std::optional<std::string> startUpFailureVTX9_;
};
