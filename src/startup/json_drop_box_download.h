// The catalog scene's start-up task.
#pragma once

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

  private:
    // Token, then both documents at once, then the hand-over to the home screen.
    engine::Task<void> RunStartUpVTX9();
    // Downloads one document, logs it, writes its local copy and completes with its text. The request's
    // outcome is not looked at: a failed download gives whatever body arrived.
    engine::Task<std::string> DownloadJsonVTX9(std::string relativePathToFile);
};
