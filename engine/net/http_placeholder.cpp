// Placeholder until the HTTP worker lands; replaced by the real implementation.
#include "engine/core/main_queue.h"
#include "engine/net/http_client.h"

namespace engine {
namespace detail {
struct HttpWorker {};
}  // namespace detail
HttpClient::HttpClient(MainQueue&) {}
HttpClient::~HttpClient() = default;
}  // namespace engine
