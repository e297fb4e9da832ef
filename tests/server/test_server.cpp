/*
 * Sends single HTTP requests through libcurl and runs a content server in the test's own process
 * to answer them. Send fills an HttpResponse from two callbacks, and the token and download
 * helpers of TestServer build on it; a test usually gets a token first and passes it to the
 * download. The server reaches the test's clock offset and log through callbacks that share
 * ownership of both. Log lines are guarded by a mutex, with a condition variable to wake a waiting
 * test.
 */
#include "test_server.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace servertest {

// Lowers the requested name because AppendHeader stores names in lower case, so "Content-Type"
// finds "content-type". A header with an empty value can't be told from an absent one here.
std::string HttpResponse::Header(std::string_view name) const {
    std::string lower(name);
    for (char& c : lower) {
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 0x7f may be; hence the cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto it = headers.find(lower);
    return it == headers.end() ? std::string() : it->second;
}

namespace {

// libcurl may deliver a body in many pieces, so this appends. Returning anything but the full size
// would make libcurl abort the transfer.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<HttpResponse*>(user)->body.append(data, size * count);
    return size * count;
}

std::size_t AppendHeader(char* data, std::size_t size, std::size_t count, void* user) {
    const std::string_view line(data, size * count);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
            value.remove_suffix(1);
        }
        static_cast<HttpResponse*>(user)->headers.emplace(std::move(name), std::string(value));
    }
    return size * count;
}

}  // namespace

// Transport errors are returned in code and not thrown; status then stays 0 if no answer arrived.
// Only a failure to create the handle throws.
HttpResponse Send(const HttpRequest& request) {
    HttpResponse response;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        throw std::runtime_error("curl_easy_init failed");
    }
    curl_slist* headers = nullptr;
    for (const std::string& header : request.headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would be unsafe with the server's
    // threads in the same process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    // "/../x" goes out as written, not squashed to "/x".
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    if (!request.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    }
    // CUSTOMREQUEST changes just the method word. The transfer stays a bodiless one to libcurl, so
    // it adds no length header; CURLOPT_POST would add one.
    if (request.method == "POST" && request.withoutLength) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        const std::string& body = request.body ? *request.body : std::string();
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes; otherwise it
        // would stop at the first NUL. The copy is needed because body ends with this block,
        // before the transfer runs. A missing body is sent as length 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);  // a custom HEAD would wait for a body
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    response.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_cleanup(curl);
    // libcurl doesn't copy the header list, so it may be freed only once the transfer is over.
    curl_slist_free_all(headers);
    return response;
}

std::string Base64(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9; the call returns 8 and the resize
    // drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string BasicAuthorization(std::string_view user, std::string_view password) {
    return "Authorization: Basic " + Base64(std::string(user) + ":" + std::string(password));
}

std::string DropboxArg(std::string_view path) {
    return "Dropbox-API-Arg: {\"path\": \"" + std::string(path) + "\"}";
}

// The result is 32 raw bytes and may contain NULs, so use its size and not its C string.
std::string Sha256Raw(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string Sha256Hex(std::string_view bytes) {
    std::ostringstream out;
    for (const char c : Sha256Raw(bytes)) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // Unsigned before the shift, or a byte from 0x80 up could give a negative index. 0xa3
        // yields "a" and then "3".
        const auto byte = static_cast<unsigned char>(c);
        out << kDigits[byte >> 4] << kDigits[byte & 0xf];
    }
    return out.str();
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the unreserved characters and escapes the rest byte by byte. A plus becomes %2B, since a
// form decoder would read a bare one as a space; a space becomes %20.
std::string FormEncode(std::string_view value) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

fs::path SamplesDir() {
    return MC_SAMPLES_DIR;
}

contentserver::Credentials SampleCredentials() {
    // Read directly: the committed file is not chmod 600, which ReadCredentials rightly refuses.
    const auto settings = nlohmann::json::parse(ReadFile(SamplesDir() / "settings.json"));
    return {settings.at("AppKey").get<std::string>(), settings.at("AppSecret").get<std::string>(),
            settings.at("RefreshToken").get<std::string>()};
}

// Replaces any clock and log the caller put in options; the other settings pass through unchanged.
TestServer::TestServer(std::optional<fs::path> folder, contentserver::Options options)
    : root_(folder ? *folder : folder_.Path()), credentials_(SampleCredentials()) {
    // The lambda holds its own shared pointer to the offset, so AdvanceClock takes effect at the
    // server's next reading of the clock, without a restart.
    options.clock = [offset = clockOffset_] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(offset->load());
    };
    options.log = [log = log_](std::string_view line) {
        {
            std::lock_guard lock(log->mutex);
            log->lines.emplace_back(line);
        }
        // Notified after the lock is released, so a woken waiter can take the mutex at once.
        log->added.notify_all();
    };
    server_ = std::make_unique<contentserver::Server>(root_, credentials_, std::move(options));
    server_->Start();
}

TestServer::~TestServer() {
    // Stopped here, while the folder, the credentials and the log still exist.
    server_->Stop();
}

HttpResponse TestServer::ExchangeToken() const {
    return Send({"POST",
                 TokenUrl(),
                 {BasicAuthorization(credentials_.appKey, credentials_.appSecret)},
                 "grant_type=refresh_token&refresh_token=" + FormEncode(credentials_.refreshToken)});
}

std::string TestServer::Token() const {
    const HttpResponse response = ExchangeToken();
    EXPECT_EQ(response.status, 200) << response.body;
    // With exceptions off, invalid JSON gives a discarded value that is not an object, so it ends
    // in the failure below. That failure is not fatal: the test goes on with an empty token.
    const auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (!body.is_object() || !body.contains("access_token") || !body["access_token"].is_string()) {
        ADD_FAILURE() << "no access token in " << response.body;
        return {};
    }
    return body["access_token"].get<std::string>();
}

HttpResponse TestServer::Download(std::string_view argPath, std::string_view token, std::string method,
                                  bool withoutLength) const {
    HttpRequest request(std::move(method), DownloadUrl(),
                        {"Authorization: Bearer " + std::string(token), DropboxArg(argPath)});
    // Send looks at this flag for POST only; with another method it changes nothing.
    request.withoutLength = withoutLength;
    return Send(request);
}

std::vector<std::string> TestServer::LogLines() const {
    std::lock_guard lock(log_->mutex);
    // Returns a copy made under the lock, since the server may append while the test reads.
    return log_->lines;
}

// Lines are never removed, so one logged before the call counts and returns at once. rfind with
// position 0 can match only at the start, which makes it a prefix test.
bool TestServer::WaitForLogLine(std::string_view prefix, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(log_->mutex);
    return log_->added.wait_for(lock, timeout, [&] {
        return std::any_of(log_->lines.begin(), log_->lines.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    });
}

}  // namespace servertest
