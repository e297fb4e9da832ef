/*
 * Issues access tokens and judges them later, keeping only their digests and times in a map
 * guarded by one mutex. Callers pass in the current time.
 */
#include "token_store.h"

#include "secrets.h"

namespace contentserver {
namespace {

// The raw 32 digest bytes serve as the map key, so the plain token is not stored.
std::string DigestKey(std::string_view token) {
    const Sha256Digest digest = Sha256(token);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// Expired tokens are remembered a while so that a client hears "expired" rather than "invalid".
constexpr std::chrono::hours kRememberExpired{24};

}  // namespace

std::string TokenStore::Issue(std::chrono::seconds lifetime, TimePoint now) {
    std::string token = RandomToken();
    std::lock_guard lock(mutex_);
    // Each issue also sweeps out entries more than 24 hours past their expiry, which keeps the map
    // from growing without end while tokens are requested.
    std::erase_if(byDigest_, [&](const auto& item) { return item.second.expires + kRememberExpired < now; });
    byDigest_[DigestKey(token)] = Entry{now, now + lifetime};
    return token;
}

TokenStore::Verdict TokenStore::Check(std::string_view token, TimePoint now,
                                      std::optional<std::chrono::seconds> maxAge) const {
    if (token.empty()) {
        return Verdict::Unknown;
    }
    const std::string key = DigestKey(token);
    std::lock_guard lock(mutex_);
    const auto it = byDigest_.find(key);
    if (it == byDigest_.end()) {
        return Verdict::Unknown;
    }
    TimePoint expires = it->second.expires;
    // maxAge can shorten a life but not extend it. With a lifetime of 14400 s and a maxAge of 5 s
    // the token counts as expired from second 5 on.
    if (maxAge && it->second.issued + *maxAge < expires) {
        expires = it->second.issued + *maxAge;
    }
    return now >= expires ? Verdict::Expired : Verdict::Valid;
}

}  // namespace contentserver
