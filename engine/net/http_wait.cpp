#include "engine/net/http_wait.h"

#include "engine/async/routine.h"
#include "engine/net/http_request.h"

namespace engine {

Task<void> SendAndWait(HttpRequest& request, CancellationToken token) {
    request.Send();
    while (!request.IsDone()) {
        if (token.IsCancellationRequested()) {
            request.Abort();
            throw OperationCancelled();
        }
        co_await NextFrame();
    }
}

}  // namespace engine
