#pragma once
// The Authorization header value the programs send with an API key, for tests
// that talk to a server's API by hand.

#include <openssl/evp.h>

#include <string>

namespace vanto::testing {

inline std::string basicAuth(const std::string& key) {
  std::string out(4 * ((key.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(key.data()),
                          static_cast<int>(key.size()));
  out.resize(n);
  return "Basic " + out;
}

}  // namespace vanto::testing
