#pragma once
// Secrets: random tokens, salted password hashes, token digests (OpenSSL libcrypto).
#include <string>
#include <string_view>

namespace orp::school {

std::string randomHex(std::size_t bytes);

struct PasswordHash {
  std::string saltHex;
  std::string hashHex;
  int iterations = 0;
};

inline constexpr int kPasswordIterations = 100000;

PasswordHash hashPassword(std::string_view password, int iterations = kPasswordIterations);
bool verifyPassword(std::string_view password, const PasswordHash& stored);

// Tokens are kept only as digests, so a copy of the database cannot be replayed.
std::string sha256Hex(std::string_view text);

bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace orp::school
