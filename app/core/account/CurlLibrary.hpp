#pragma once
// libcurl, loaded the first time the app needs it rather than at launch. The
// app's first request goes out seconds after start-up, and linked libcurl
// brings some twenty-five libraries with it (TLS, Kerberos, LDAP, SSH, RTMP)
// whose loading and relocation every launch would pay for before its first
// row, and whose pages would stay resident in an app that may never upload.
// Every use of libcurl in the app goes through this table; nothing links it.

#include <curl/curl.h>

#include <string>

namespace app {

// One function a line, kept by hand: clang-format cannot settle a list macro
// (each run of it lays the list out differently).
// clang-format off
#define VANTO_CURL_FUNCTIONS(X) \
  X(global_init) \
  X(easy_init) \
  X(easy_cleanup) \
  X(easy_setopt) \
  X(easy_getinfo) \
  X(easy_strerror) \
  X(multi_init) \
  X(multi_cleanup) \
  X(multi_add_handle) \
  X(multi_remove_handle) \
  X(multi_perform) \
  X(multi_info_read) \
  X(multi_poll) \
  X(multi_wakeup) \
  X(slist_append) \
  X(slist_free_all) \
  X(url) \
  X(url_set) \
  X(url_get) \
  X(url_cleanup) \
  X(free)
// clang-format on

// Each member is the libcurl function of the same name without "curl_".
struct CurlLibrary {
#define VANTO_CURL_MEMBER(name) decltype(&curl_##name) name = nullptr;
  VANTO_CURL_FUNCTIONS(VANTO_CURL_MEMBER)
#undef VANTO_CURL_MEMBER
};

// The library, loaded and initialised (curl_global_init) on the first call
// from any thread; null when it cannot be loaded, with the reason in `err`.
const CurlLibrary* curlLibrary(std::string* err = nullptr);

}  // namespace app
