// Small cryptographic helpers of the content server, all on OpenSSL.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace contentserver {

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest Sha256(std::string_view data);

// SHA-256 of data given in pieces.
class Sha256Stream {
  public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Add(std::string_view data);
    // The digest of everything added since the last Finish (or the start); starts over.
    Sha256Digest Finish();

  private:
    ::evp_md_ctx_st* context_;  // OpenSSL's EVP_MD_CTX
};
std::string LowerHex(const unsigned char* data, std::size_t size);

// Compares in time that depends on neither the contents nor the lengths: both sides are hashed first.
bool SecretEquals(std::string_view a, std::string_view b);

// A fresh bearer token from the CSPRNG, URL-safe Base64 without padding. Throws when the generator
// cannot deliver.
std::string RandomToken();

// Standard alphabet with padding, as in HTTP Basic credentials; none for anything malformed.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace contentserver
