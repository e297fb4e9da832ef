// The system's only client of the storage service (Dropbox's HTTP API).
//
// A static class: Initialize() exchanges the refresh token from the settings for a short-lived access
// token once at start-up (OAuth 2 refresh-token grant, HTTP Basic client credentials) and keeps it in
// memory; GetRequestForFileDownload() builds an authorised, unsent GET for one file of the app folder,
// which the caller sends, polls, reads and releases. Everything runs on the main thread (the transfer
// itself runs on the engine's HTTP worker); the token exchange is polled once per frame and never
// retried. The settings (credentials and endpoint base URLs) come from Configure(), never from the
// code. No secret, no credential and no token is ever written to the log or put into an error message.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/async/task.h"
#include "engine/net/http_request.h"

namespace Plugins::Scripts::Dropbox {

struct DropboxSettings {
    std::string AppKey;
    std::string AppSecret;
    std::string RefreshToken;
    // Where "/oauth2/token" lives.
    std::string ApiBaseUrl = "https://api.dropboxapi.com";
    // Where "/2/files/download" lives.
    std::string ContentBaseUrl = "https://content.dropboxapi.com";
};

class DropboxHelper {
  public:
    DropboxHelper() = delete;

    // Takes the settings for every later call and forgets the token of earlier ones (it belongs to other
    // credentials). Throws std::invalid_argument naming the member for a base URL that is not https://
    // (http:// is allowed for loopback hosts only).
    static void Configure(DropboxSettings settings);

    // Obtains the access token and keeps it, replacing an earlier one (none when the response has no
    // "access_token" or null there; a number or a boolean is kept as its JSON text). A refused exchange is
    // logged and completes normally; a response body that is not a JSON object ends the task with a
    // std::runtime_error after the request has been released. When the exchange fails or gives no token,
    // `problem` (if given) receives one line for people saying why ("the storage service refused the
    // app's credentials (HTTP 400 invalid_client)"); it is shared because the exchange may outlive its
    // caller.
    static engine::Task<void> Initialize(std::shared_ptr<std::string> problem = nullptr);
    // Forgets the access token, as it is before a fresh start's Initialize: downloads carry none until the
    // next Initialize stores one.
    static void ForgetAccessToken();

    // A GET of the app folder's file at `relativePathToFile` (written without a leading "/"), with the
    // bearer token ("Bearer " alone when none is held) and the path in "Dropbox-API-Arg". Not sent.
    static std::unique_ptr<engine::HttpRequest> GetRequestForFileDownload(
        const std::string& relativePathToFile);

    // `text` with every secret of the settings, the Basic credentials and the access token replaced by
    // "[hidden]", for log lines that carry text from a server.
    static std::string WithoutSecrets(std::string text);

  private:
    static DropboxSettings settings_;
    // The access token of this run; none until Initialize() stores one.
    static std::optional<std::string> _tempRuntimeToken;
};

}  // namespace Plugins::Scripts::Dropbox
