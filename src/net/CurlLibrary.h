// The network library, opened when the first transfer needs it rather than
// when the program starts: most runs never make one, and the library brings
// its TLS, directory and name-lookup libraries with it (about 4 MB resident
// before it does anything).
#pragma once

#include <curl/curl.h>

#include <string>

namespace qv::net {

// The calls the transfers make, found in the library once it is open.
struct CurlCalls {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
};

// The library's calls, opened and set up by the first caller (it stays open);
// null when it cannot be opened or lacks a call, then CurlError() says why.
const CurlCalls* Curl();
const std::string& CurlError();
// Whether the library is open in this process (without opening it).
bool CurlOpened();

}  // namespace qv::net
