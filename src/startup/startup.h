// The start-up module: from the splash to a filled home screen.
//
// The splash's LoadSceneManagerVTX9 loads the catalog scene in the background and holds the switch back
// until an event of the splash allows it. In the catalog scene JsonDropBoxDownloadVTX9 runs the start-up
// task once: the token exchange alone, then both documents at once (each request polled once per
// frame, each text logged and written as a local copy under the persistent data directory), then, in
// one step, the scripts object is activated (MainManagerVTX9 registers as the scene's instance) and the
// home screen parses and stores both records. Nothing is retried and nothing times out; the first error
// ends the task and reaches the log as an unhandled error. Everything runs on the main thread; the
// transfers and file writes run on the engine's workers. AppSettings reads the settings file that
// configures all of it.
#pragma once

#include "src/startup/app_settings.h"
#include "src/startup/json_drop_box_download.h"
#include "src/startup/load_scene_manager.h"
#include "src/startup/main_manager.h"
