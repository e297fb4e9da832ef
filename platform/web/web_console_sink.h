// Log lines to the browser's console, as the desktop's console prints them (a long record cut the same
// way), one console message per record, each at its level: info to
// console.info, warnings to console.warn, errors to console.error (so a driver of the browser, and the
// developer tools, can tell them apart).
#pragma once

#include "engine/core/log.h"

namespace platform {

class WebConsoleSink final : public engine::LogSink {
  public:
    void Write(const engine::LogRecord& record) override;
};

}  // namespace platform
