// A test engine with a persistent data folder, the content server on loopback serving an app folder of
// the test's own, and DropboxHelper configured for that server. On tear-down it scans every captured log
// line for the secrets, the Basic credentials and the access token the run held.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "content_server.h"
#include "engine/io/file_system.h"
#include "src/dropbox/base64.h"
#include "src/dropbox/dropbox_helper.h"
#include "src/startup/app_settings.h"
#include "tests/support/harness.h"

namespace systemtest {

// Shaped like real credentials: 15 lowercase letters and digits, and 64 letters, digits and underscores.
inline constexpr const char* kAppKey = "q7w3e9r1t5y2u8i";
inline constexpr const char* kAppSecret = "z4x8c2v6b1n9m3l";
inline constexpr const char* kRefreshToken =
    "Rf_4kT9pQ2mX7vB3nL8sD1wE6yU0iO5aH_jK3gF7cV2bN9mZ4xQ8rT1eY6uI0pLs";

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline contentserver::Fault Latency(std::string pattern, std::chrono::milliseconds latency) {
    contentserver::Fault fault;
    fault.pattern = std::move(pattern);
    fault.latency = latency;
    return fault;
}

inline contentserver::Fault Answer(std::string pattern, int status, std::string body) {
    contentserver::Fault fault;
    fault.pattern = std::move(pattern);
    fault.status = status;
    fault.body = std::move(body);
    return fault;
}

class ContentServerTest : public testing::Test {
  protected:
    ContentServerTest() { t_->GetFiles().SetPersistentDataPath(data_.Path().string()); }

    // Starts the server; call after the app folder holds what the test needs.
    void StartServer(contentserver::Credentials credentials = {kAppKey, kAppSecret, kRefreshToken},
                     contentserver::Options options = {}) {
        options.log = [](std::string_view) {
        };
        server_ = std::make_unique<contentserver::Server>(folder_.Path(), std::move(credentials), options);
        server_->Start();
        Plugins::Scripts::Dropbox::DropboxHelper::Configure(
            {kAppKey, kAppSecret, kRefreshToken, server_->BaseUrl(), server_->BaseUrl()});
    }

    // The player's settings for this server: the test credentials, both endpoints on it.
    AppSettings ServerSettings() const {
        AppSettings settings;
        settings.dropbox = {kAppKey, kAppSecret, kRefreshToken, server_->BaseUrl(), server_->BaseUrl()};
        return settings;
    }

    void Serve(const std::string& relativePath, const std::string& bytes) {
        std::filesystem::path path = folder_.Path() / relativePath;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The access token DropboxHelper holds now, as its next download would carry it.
    std::string HeldToken() {
        auto request = Plugins::Scripts::Dropbox::DropboxHelper::GetRequestForFileDownload("x");
        return request->Header("Authorization").substr(std::string("Bearer ").size());
    }

    bool LogHas(engine::LogLevel level, const std::string& message) const {
        for (const auto& r : logs().records) {
            if (r.level == level && r.message == message) {
                return true;
            }
        }
        return false;
    }
    bool LogContains(engine::LogLevel level, const std::string& part) const {
        for (const auto& r : logs().records) {
            if (r.level == level && r.message.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    const engine::CaptureSink& logs() const { return const_cast<testing_support::TestEngine&>(t_).Logs(); }

    void TearDown() override {
        std::vector<std::string> secrets = {
            kAppKey, kAppSecret, kRefreshToken,
            Plugins::Scripts::Dropbox::Base64Encode(std::string(kAppKey) + ":" + kAppSecret)};
        if (std::string token = HeldToken(); !token.empty()) {
            secrets.push_back(token);
        }
        secrets.insert(secrets.end(), tokensSeen_.begin(), tokensSeen_.end());
        for (const auto& record : t_.Logs().records) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(record.message.find(secret), std::string::npos)
                    << "a log line holds a secret: " << engine::FormatLogLine(record).substr(0, 200);
            }
        }
    }

    // Remembers the token held now, so that the scan also looks for it after it has been replaced.
    void NoteToken() {
        if (std::string token = HeldToken(); !token.empty()) {
            tokensSeen_.push_back(token);
        }
    }

    // The engine goes first, closing its kept-alive connections, so the server stops at once.
    testing_support::TempDir folder_;
    std::unique_ptr<contentserver::Server> server_;
    testing_support::TestEngine t_;
    testing_support::TempDir data_;
    std::vector<std::string> tokensSeen_;
};

}  // namespace systemtest
