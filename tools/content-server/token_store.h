// The access tokens a server has issued. Thread-safe. Tokens are kept only as SHA-256 digests, so a
// lookup never compares a presented token with a stored one byte by byte.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace contentserver {

class TokenStore {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    enum class Verdict { Valid, Expired, Unknown };

    std::string Issue(std::chrono::seconds lifetime, TimePoint now);
    // `maxAge` shortens the lifetime for this one check (a fault on the download's path).
    Verdict Check(std::string_view token, TimePoint now, std::optional<std::chrono::seconds> maxAge) const;

  private:
    struct Entry {
        TimePoint issued;
        TimePoint expires;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> byDigest_;
};

}  // namespace contentserver
