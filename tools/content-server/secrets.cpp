/*
 * Hashes, compares, encodes and generates secrets through OpenSSL's EVP and RAND calls. The
 * comparison builds on the one-shot hash, and the stream gives the same digest for the same bytes
 * added piecewise. A hash or random call that fails throws, while malformed Base64 gives an empty
 * optional, because it is bad input and not a broken library. The free functions share no state; a
 * stream object carries its own from one call to the next.
 */
#include "secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace contentserver {

Sha256Digest Sha256(std::string_view data) {
    Sha256Digest digest{};
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        throw std::runtime_error("SHA-256 failed in OpenSSL");
    }
    return digest;
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        // No destructor runs after a throwing constructor, so the context is freed here;
        // EVP_MD_CTX_free accepts the null of a failed allocation.
        EVP_MD_CTX_free(context_);
        throw std::runtime_error("SHA-256 failed in OpenSSL");
    }
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(context_);
}

void Sha256Stream::Add(std::string_view data) {
    if (EVP_DigestUpdate(context_, data.data(), data.size()) != 1) {
        throw std::runtime_error("SHA-256 failed in OpenSSL");
    }
}

Sha256Digest Sha256Stream::Finish() {
    Sha256Digest digest{};
    unsigned int size = 0;
    // A finalised context takes no more data until it is initialised again, which is what lets Add
    // follow Finish.
    if (EVP_DigestFinal_ex(context_, digest.data(), &size) != 1 || size != digest.size() ||
        EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed in OpenSSL");
    }
    return digest;
}

std::string LowerHex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xf]);
    }
    return out;
}

bool SecretEquals(std::string_view a, std::string_view b) {
    const Sha256Digest da = Sha256(a);
    const Sha256Digest db = Sha256(b);
    return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

std::string RandomToken() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("the random generator of OpenSSL failed; no token issued");
    }
    // 32 bytes -> 44 Base64 characters with one '=' of padding.
    std::array<unsigned char, 45> text{};
    // EVP_EncodeBlock also writes a terminating NUL, the 45th byte, which n does not count.
    const int n = EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(bytes.size()));
    std::string token(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n));
    while (!token.empty() && token.back() == '=') {
        token.pop_back();
    }
    for (char& c : token) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return token;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '+' || c == '/';
        // Padding may fill the last two places only, with nothing but '=' after it: "ab=c" fails
        // at the 'c'.
        if (c == '=' && i + 2 >= text.size()) {
            ++padding;
        } else if (!alpha || padding > 0) {
            return std::nullopt;
        }
    }
    // Four characters give three bytes. For "TQ==" n is 3 and padding 2, which leaves the single
    // byte "M".
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0 || static_cast<std::size_t>(n) < padding) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the bytes that the padding stands for.
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n) - padding);
}

}  // namespace contentserver
