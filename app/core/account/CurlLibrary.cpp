#include "app/core/account/CurlLibrary.hpp"

#include <dlfcn.h>

#include <mutex>

namespace app {
namespace {

struct Loaded {
  CurlLibrary functions;
  bool ok = false;
  std::string error;
};

Loaded load() {
  Loaded l;
  // The soname of libcurl's ABI since 7.16; kept loaded for the process's life.
  void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    l.error = std::string("cannot load libcurl: ") + ::dlerror();
    return l;
  }
#define VANTO_CURL_RESOLVE(name)                                                                   \
  l.functions.name = reinterpret_cast<decltype(l.functions.name)>(::dlsym(handle, "curl_" #name)); \
  if (!l.functions.name) {                                                                         \
    l.error = "libcurl has no curl_" #name;                                                        \
    return l;                                                                                      \
  }
  VANTO_CURL_FUNCTIONS(VANTO_CURL_RESOLVE)
#undef VANTO_CURL_RESOLVE
  if (l.functions.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.error = "libcurl could not be initialised";
    return l;
  }
  l.ok = true;
  return l;
}

}  // namespace

const CurlLibrary* curlLibrary(std::string* err) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.ok && err) *err = loaded.error;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace app
