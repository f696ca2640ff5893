#pragma once
// Passwords, account keys and session tokens. Passwords are kept as Argon2id
// strings; keys and tokens are long random values, so a fast keyed-free hash
// is enough to keep a stolen database from holding usable ones.

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

// The rule for a password a person chooses: UTF-8 of at least this many
// characters (code points: "ééééé" is five, not ten), and at most this many
// bytes, as Argon2 reads the whole of it and a megabyte of it would be a cheap
// way to burn our CPU.
inline constexpr size_t kMinPasswordCharacters = 10;
inline constexpr size_t kMaxPasswordBytes = 1024;
bool passwordAllowed(std::string_view password);

// Readies libsodium; false when the system cannot supply randomness.
bool initSecrets();

// A new account key in the programs' form: six groups of four characters
// joined by hyphens, from an alphabet without look-alikes (120 bits).
std::string newKey();
// A random token of `bytes` bytes, as lowercase hex.
std::string randomToken(size_t bytes = 32);
// The hex digest under which a key or token is stored.
std::string secretHash(std::string_view secret);

// The Argon2id string for `password`; "" when hashing failed (out of memory).
std::string hashPassword(std::string_view password);
bool checkPassword(const std::string& hash, std::string_view password);

// Compares without leaking through timing where the two first differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace server
