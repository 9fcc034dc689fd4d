// Which proxy the environment gives an https address, read as libcurl reads
// it: the variables in their order, empty ones as unset, and no_proxy.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "net/ProxyEnvironment.h"

namespace {
namespace proxy_environment_test {

using qv::net::EnvironmentProxyFor;
using qv::net::NoProxyNames;

TEST(ProxyEnvironment, VariablesInLibcurlsOrder) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<std::string> proxy;
    };
    const std::string url = "https://updates.example.com:8443/feed.xml?x=1";
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"https_proxy", {{"https_proxy", "http://p:3128"}}, "http://p:3128"},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://P:3128"}}, "http://P:3128"},
        {"lower case first", {{"https_proxy", "http://p"}, {"HTTPS_PROXY", "http://P"}}, "http://p"},
        {"empty lower case: the upper case", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://P"}}, "http://P"},
        {"all_proxy", {{"all_proxy", "http://a"}}, "http://a"},
        {"ALL_PROXY", {{"ALL_PROXY", "http://A"}}, "http://A"},
        {"https before all", {{"all_proxy", "http://a"}, {"https_proxy", "http://p"}}, "http://p"},
        {"empty https: all", {{"https_proxy", ""}, {"all_proxy", "http://a"}}, "http://a"},
        {"only empty ones", {{"https_proxy", ""}, {"all_proxy", ""}}, std::nullopt},
        {"http_proxy is not for https", {{"http_proxy", "http://h"}}, std::nullopt},
        {"no_proxy names the host", {{"https_proxy", "http://p"}, {"no_proxy", "example.com"}}, std::nullopt},
        {"NO_PROXY", {{"https_proxy", "http://p"}, {"NO_PROXY", ".example.com"}}, std::nullopt},
        {"no_proxy before NO_PROXY",
         {{"https_proxy", "http://p"}, {"no_proxy", "other.org"}, {"NO_PROXY", "example.com"}},
         "http://p"},
        {"empty no_proxy: NO_PROXY", {{"https_proxy", "http://p"}, {"no_proxy", ""}, {"NO_PROXY", "*"}}, std::nullopt},
        {"no_proxy of other hosts", {{"all_proxy", "http://a"}, {"no_proxy", "localhost,127.0.0.1"}}, "http://a"},
    };
    for (const Case& c : cases) {
        auto lookup = [&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(EnvironmentProxyFor(url, lookup), c.proxy) << c.name;
    }
}

TEST(ProxyEnvironment, NoProxyEntries) {
    struct Case {
        const char* list;
        const char* host;
        bool names;
    };
    const Case cases[] = {
        {"*", "anything.example", true},
        {" * ", "anything.example", true},
        {"*,other", "anything.example", false},  // "*" counts only alone
        {"example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {".example.com", "www.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "nonexample.com", false},
        {"www.example.com", "example.com", false},
        {"EXAMPLE.com.", "www.Example.COM.", true},
        {"a.org, b.org ,example.com", "example.com", true},
        {"a.org,,example.com", "example.com", true},
        {"a.org example.com", "example.com", false},  // libcurl stops where no comma follows
        {"", "example.com", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.0/8", "127.200.1.1", true},
        {"10.0.0.0/8", "127.0.0.1", false},
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.77", false},
        {"127.0.0.1/0", "127.0.0.2", false},  // a zero length is the whole address
        {"127.0.0.0/33", "127.0.0.1", false},
        {"localhost", "127.0.0.1", false},  // a name never names an address
        {"::1", "::1", true},
        {"[::1]", "::1", true},
        {"fd00::/8", "fd12::5", true},
        {"fd00::/8", "fe80::1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(NoProxyNames(c.list, c.host), c.names) << c.list << " / " << c.host;
}

}  // namespace proxy_environment_test
}  // namespace
