#include "net/CurlLibrary.h"

#include <dlfcn.h>

#include <atomic>

namespace qv::net {

namespace {

// The library's interface number has stayed 4 since 2006. The newest call
// taken from it is curl_multi_poll (7.66.0): an older library lacks it and
// is refused with that name, as a broken one is with the loader's words.
constexpr const char* kLibraryName = "libcurl.so.4";

struct Opened {
    CurlCalls calls;
    std::string error;
    bool ok = false;
};

std::atomic<bool> gOpened{false};

// Every reason names the library: the user is the one who can install or mend it.
std::string Unusable(const std::string& why) {
    return std::string("the network library ") + kLibraryName + " could not be used: " + why;
}

template <typename Call>
bool Find(void* library, const char* name, Call& call, std::string& error) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    if (!call && error.empty()) error = Unusable(std::string("it has no ") + name);
    return call != nullptr;
}

Opened Open() {
    Opened o;
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        o.error = Unusable(why ? why : "it could not be opened");
        return o;
    }
    CurlCalls& c = o.calls;
    bool all = Find(library, "curl_global_init", c.global_init, o.error);
    all = Find(library, "curl_easy_init", c.easy_init, o.error) && all;
    all = Find(library, "curl_easy_cleanup", c.easy_cleanup, o.error) && all;
    all = Find(library, "curl_easy_setopt", c.easy_setopt, o.error) && all;
    all = Find(library, "curl_easy_getinfo", c.easy_getinfo, o.error) && all;
    all = Find(library, "curl_easy_strerror", c.easy_strerror, o.error) && all;
    all = Find(library, "curl_multi_init", c.multi_init, o.error) && all;
    all = Find(library, "curl_multi_cleanup", c.multi_cleanup, o.error) && all;
    all = Find(library, "curl_multi_add_handle", c.multi_add_handle, o.error) && all;
    all = Find(library, "curl_multi_remove_handle", c.multi_remove_handle, o.error) && all;
    all = Find(library, "curl_multi_perform", c.multi_perform, o.error) && all;
    all = Find(library, "curl_multi_info_read", c.multi_info_read, o.error) && all;
    all = Find(library, "curl_multi_poll", c.multi_poll, o.error) && all;
    // Never closed: its handles and its TLS library's state live to the end.
    if (!all) return o;
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        o.error = Unusable("it could not be set up");
        return o;
    }
    o.ok = true;
    gOpened.store(true, std::memory_order_release);
    return o;
}

const Opened& TheLibrary() {
    static const Opened opened = Open();
    return opened;
}

}  // namespace

const CurlCalls* Curl() {
    const Opened& o = TheLibrary();
    return o.ok ? &o.calls : nullptr;
}

const std::string& CurlError() { return TheLibrary().error; }

bool CurlOpened() { return gOpened.load(std::memory_order_acquire); }

}  // namespace qv::net
