/*
 * Hashes and checks passwords, and makes random values and SHA-256 digests, with binary results
 * leaving as lowercase hex text. hashPassword draws a fresh salt and runs pbkdf2 over its decoded
 * bytes; verifyPassword repeats that derivation with the stored salt and iteration count, then
 * compares the hex strings in constant time. OpenSSL failures surface as exceptions, so a false
 * result means a mismatch or an unusable record.
 */
#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace orp::school {

namespace {

std::string toHex(const unsigned char* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0xF]);
  }
  return out;
}

// Accepts both letter cases and returns an empty vector at the first invalid digit, not the bytes
// decoded so far.
std::vector<unsigned char> fromHex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = nibble(hex[i]);
    int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return out;
}

// The 32-byte key becomes 64 hex characters; another salt or iteration count gives another key for
// the same password.
std::string pbkdf2(std::string_view password, const std::vector<unsigned char>& salt,
                   int iterations) {
  unsigned char key[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof key,
                        key) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return toHex(key, sizeof key);
}

}  // namespace

// The argument counts bytes, so 16 gives 32 characters.
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
    throw std::runtime_error("no random bytes available");
  }
  return toHex(buffer.data(), buffer.size());
}

PasswordHash hashPassword(std::string_view password, int iterations) {
  PasswordHash result;
  result.saltHex = randomHex(16);
  result.iterations = iterations;
  result.hashHex = pbkdf2(password, fromHex(result.saltHex), iterations);
  return result;
}

bool verifyPassword(std::string_view password, const PasswordHash& stored) {
  // A default PasswordHash has zero iterations and no salt, so it matches no password.
  if (stored.iterations <= 0 || stored.saltHex.empty()) return false;
  return constantTimeEquals(pbkdf2(password, fromHex(stored.saltHex), stored.iterations),
                            stored.hashHex);
}

std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return toHex(digest, size);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp needs equal lengths; leaving early here reveals no more than a length
  // difference.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orp::school
