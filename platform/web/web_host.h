// The web edition's stand-in for what the host application offers on a phone: the desktop's plugin and
// player classes (platform/desktop/desktop_host.h), except that the install call, having no game to
// install into, hands the mod's file to the browser (the page opens or downloads it, platform/web/site
// page.js) and logs that it did. Main thread only.
#pragma once

#include "platform/desktop/desktop_host.h"

namespace platform {

// Registers the host's classes on `bridge`; throws std::logic_error when they are there already.
DesktopHost RegisterWebHost(engine::HostBridge& bridge, engine::Log& log,
                            DesktopPlugin::DataPathSource dataPath);

}  // namespace platform
