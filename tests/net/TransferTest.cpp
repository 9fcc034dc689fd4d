// The transfer layer against a local HTTPS server: events raised outside
// libcurl and exactly once, caps, the trace, https only, and a transfer that
// cannot join the multi handle; then the service-description load.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "../support/LocalHttpsServer.h"
#include "net/ServiceDescription.h"
#include "net/Transfer.h"

namespace {
namespace transfer_test {

using namespace qv::net;
using testsupport::LocalHttpsServer;

namespace {

class TransferTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new LocalHttpsServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { Trust(server->CaFile()); }
    void TearDown() override {
        SetSettingsForTesting(std::nullopt);
        SetLogCollectionPortForTesting(std::nullopt);
    }
    static void Trust(const std::string& caFile, long stallSeconds = 30) {
        TransferSettings s;
        s.caFile = caFile;
        s.stallSeconds = stallSeconds;
        SetSettingsForTesting(s);
    }
    bool RunUntil(const std::function<bool()>& done, int ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            driver.Tick();
            driver.Wait(10);
        }
        return true;
    }
    // Runs one transfer to its end; returns its result code.
    int64_t Fetch(const std::shared_ptr<Transfer>& t) {
        int64_t result = -1;
        int calls = 0;
        t->OnFinished([&](Transfer&, int64_t r) {
            result = r;
            ++calls;
        });
        driver.Run(t);
        EXPECT_TRUE(RunUntil([&] { return calls > 0; }));
        driver.Tick();
        EXPECT_EQ(calls, 1);
        return result;
    }

    static LocalHttpsServer* server;
    TransferDriver driver;
};
LocalHttpsServer* TransferTest::server = nullptr;

}  // namespace

TEST_F(TransferTest, ResultsStatusAndBody) {
    struct Case {
        const char* path;
        int64_t maxBody;
        int64_t result;
        long status;
        size_t bodySize;
        bool overflowed;
    };
    const Case cases[] = {
        {"/bytes/3000", -1, kResultOk, 200, 3000, false},
        {"/bytes/3000", 3000, kResultOk, 200, 3000, false},
        {"/bytes/3000", 2999, kResultFileSizeExceeded, 200, 0, true},
        {"/status/204", -1, kResultOk, 204, 0, false},
        {"/r/3/bytes/10", -1, kResultOk, 200, 10, false},
        {"/r/4/bytes/10", -1, kResultTooManyRedirects, 302, 0, false},
        {"/to-http/bytes/10", -1, kResultUnsupportedProtocol, 302, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto t = std::make_shared<Transfer>(server->Url(c.path));
        if (c.maxBody >= 0) t->SetMaxBody(c.maxBody);
        EXPECT_EQ(Fetch(t), c.result);
        EXPECT_EQ(t->ResponseCode(), c.status);
        EXPECT_EQ(t->Body().size(), c.bodySize);
        EXPECT_EQ(t->Overflowed(), c.overflowed);
        EXPECT_FALSE(t->Running());
    }
    // A body whose length is not announced is cut as it arrives.
    auto t = std::make_shared<Transfer>(server->Url("/unsized/300000"));
    t->SetMaxBody(2999);
    EXPECT_EQ(Fetch(t), kResultWriteError);
    EXPECT_TRUE(t->Overflowed());
    EXPECT_LE(t->Body().size(), 2999u);
    auto whole = std::make_shared<Transfer>(server->Url("/unsized/3000"));
    whole->SetMaxBody(3000);
    EXPECT_EQ(Fetch(whole), kResultOk);
    EXPECT_EQ(whole->Body(), LocalHttpsServer::Pattern(3000));
}

TEST_F(TransferTest, TraceHoldsTextAndHeadersButNoBody) {
    server->WriteFile("body.txt", "BODY-MARKER-TEXT");
    auto t = std::make_shared<Transfer>(server->Url("/files/body.txt"));
    ASSERT_EQ(Fetch(t), kResultOk);
    EXPECT_EQ(t->Body(), "BODY-MARKER-TEXT");
    const std::string& trace = t->Trace();
    EXPECT_NE(trace.find("> GET /files/body.txt"), std::string::npos);
    EXPECT_NE(trace.find("< Content-Length: 16"), std::string::npos);
    EXPECT_NE(trace.find("* "), std::string::npos);
    EXPECT_EQ(trace.find("BODY-MARKER-TEXT"), std::string::npos);
}

TEST_F(TransferTest, HttpsOnlyAndCertificatesVerified) {
    server->ClearLog();
    auto plain = std::make_shared<Transfer>("http://127.0.0.1:" + std::to_string(server->Port()) + "/bytes/1");
    EXPECT_EQ(Fetch(plain), kResultUnsupportedProtocol);
    EXPECT_TRUE(server->Log().empty());  // refused before any connection
    // Credentials in an address are never sent.
    auto login = std::make_shared<Transfer>("https://admin:secret@127.0.0.1:" + std::to_string(server->Port()) +
                                            "/bytes/1");
    EXPECT_EQ(Fetch(login), kResultLoginDenied);
    EXPECT_TRUE(server->Log().empty());

    Trust(server->OtherCaFile());
    auto untrusted = std::make_shared<Transfer>(server->Url("/bytes/1"));
    EXPECT_EQ(Fetch(untrusted), kResultPeerFailedVerification);
    EXPECT_TRUE(untrusted->Body().empty());

    // The system's store does not know the test certificate either.
    SetSettingsForTesting(std::nullopt);
    auto system = std::make_shared<Transfer>(server->Url("/bytes/1"));
    EXPECT_EQ(Fetch(system), kResultPeerFailedVerification);

    auto closed = std::make_shared<Transfer>("https://127.0.0.1:" + std::to_string(LocalHttpsServer::ClosedPort()));
    EXPECT_EQ(Fetch(closed), kResultCouldNotConnect);
}

TEST_F(TransferTest, ProxyOfTheEnvironmentIsLibcurlsOwn) {
    // No proxy option is set, so libcurl applies https_proxy and no_proxy itself.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(LocalHttpsServer::ClosedPort());
    struct Case {
        const char* noProxy;
        int64_t result;
    };
    for (const Case& c : {Case{nullptr, kResultCouldNotConnect}, Case{"127.0.0.1", kResultOk}}) {
        ::setenv("https_proxy", proxy.c_str(), 1);
        if (c.noProxy) ::setenv("no_proxy", c.noProxy, 1);
        server->ClearLog();
        auto t = std::make_shared<Transfer>(server->Url("/bytes/3"));
        EXPECT_EQ(Fetch(t), c.result) << (c.noProxy ? c.noProxy : "no no_proxy");
        EXPECT_EQ(server->Log().empty(), c.result != kResultOk);
        ::unsetenv("https_proxy");
        ::unsetenv("no_proxy");
    }
}

TEST_F(TransferTest, BodySinkTakesTheBytesAsTheyArrive) {
    struct Case {
        const char* name;
        int64_t maxBody;
        size_t refuseAfter;  // the sink answers false once it holds this many bytes
        int64_t result;
        bool overflowed;
    };
    const Case cases[] = {
        {"all taken", -1, SIZE_MAX, kResultOk, false},
        {"cap equal to the body", 300000, SIZE_MAX, kResultOk, false},
        {"body past the cap", 299999, SIZE_MAX, kResultFileSizeExceeded, true},
        {"sink refuses", -1, 1, kResultWriteError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = std::make_shared<Transfer>(server->Url("/bytes/300000"));
        t->SetMaxBody(c.maxBody);
        std::string taken;
        size_t pieces = 0;
        t->SetBodySink([&](std::string_view bytes) {
            if (taken.size() >= c.refuseAfter) return false;
            taken.append(bytes);
            ++pieces;
            return true;
        });
        EXPECT_EQ(Fetch(t), c.result);
        EXPECT_TRUE(t->Body().empty());  // nothing is kept in memory
        EXPECT_EQ(t->Overflowed(), c.overflowed);
        EXPECT_EQ(t->BodyBytes(), int64_t(taken.size()));
        if (c.result == kResultOk) {
            EXPECT_EQ(taken, LocalHttpsServer::Pattern(300000));
            EXPECT_GT(pieces, 1u);
        }
    }
}

TEST_F(TransferTest, StallLimitEndsASilentServer) {
    Trust(server->CaFile(), 1);
    const auto start = std::chrono::steady_clock::now();
    auto t = std::make_shared<Transfer>(server->Url("/silent"));
    EXPECT_EQ(Fetch(t), kResultTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(TransferTest, CancelProgressAndHandlersThatStartTransfers) {
    auto slow = std::make_shared<Transfer>(server->Url("/slow/400000/4000/20"));
    std::vector<double> percents;
    slow->OnProgress([&](int64_t total, int64_t now, double percent) {
        percents.push_back(percent);
        return false;
    });
    int64_t slowResult = -1;
    std::shared_ptr<Transfer> second;
    int64_t secondResult = -1;
    slow->OnFinished([&](Transfer&, int64_t r) {
        slowResult = r;
        // A finished handler may start a transfer and drive the ticks itself.
        second = std::make_shared<Transfer>(server->Url("/bytes/5"));
        second->OnFinished([&](Transfer&, int64_t r2) { secondResult = r2; });
        driver.Run(second);
        driver.Tick();
    });
    driver.Run(slow);
    ASSERT_TRUE(RunUntil([&] { return !percents.empty() && percents.back() > 0; }));
    slow->Cancel();
    ASSERT_TRUE(RunUntil([&] { return secondResult != -1; }));
    EXPECT_EQ(slowResult, kResultAbortedByCallback);
    EXPECT_EQ(secondResult, kResultOk);
    for (double p : percents) {
        EXPECT_GE(p, 0.0);
        EXPECT_LT(p, 100.0);
    }
    EXPECT_EQ(driver.RunningCount(), 0u);
}

// The bytes that end a transfer arrive in the tick that ends it: they are
// reported before it is said to be finished, however fast it went.
TEST_F(TransferTest, TheLastBytesAreReportedBeforeTheEnd) {
    for (const int64_t size : {3000, 300000}) {
        SCOPED_TRACE(size);
        auto t = std::make_shared<Transfer>(server->Url("/bytes/" + std::to_string(size)));
        struct Seen {
            int64_t total, now;
            double percent;
            bool finished;
        };
        std::vector<Seen> seen;
        bool finished = false;
        t->OnProgress([&](int64_t total, int64_t now, double percent) {
            seen.push_back({total, now, percent, finished});
            return false;
        });
        int64_t result = -1;
        t->OnFinished([&](Transfer&, int64_t r) {
            result = r;
            finished = true;
        });
        driver.Run(t);
        ASSERT_TRUE(RunUntil([&] { return finished; }));
        EXPECT_EQ(result, kResultOk);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().total, size);
        EXPECT_EQ(seen.back().now, size);
        EXPECT_EQ(seen.back().percent, 100.0);
        EXPECT_FALSE(seen.back().finished);
    }
}

TEST_F(TransferTest, TransferThatCannotJoinEndsInError) {
    bool started = false;
    TransferDriver own;
    own.SetTickStarter([&] { started = true; });
    own.FailNextJoinForTesting();
    auto t = std::make_shared<Transfer>(server->Url("/bytes/1"));
    int calls = 0;
    int64_t result = -1;
    t->OnFinished([&](Transfer&, int64_t r) {
        ++calls;
        result = r;
    });
    own.Run(t);
    EXPECT_TRUE(started);
    EXPECT_EQ(calls, 0);  // never from inside Run
    own.Tick();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result, kResultFailedInit);
    own.Tick();
    EXPECT_EQ(calls, 1);
    EXPECT_NE(t->Trace().find("could not be started"), std::string::npos);
}

TEST_F(TransferTest, HandlerErrorsReachTheCallerAfterEveryEvent) {
    auto a = std::make_shared<Transfer>(server->Url("/bytes/1"));
    auto b = std::make_shared<Transfer>(server->Url("/bytes/2"));
    int done = 0;
    a->OnFinished([&](Transfer&, int64_t) {
        ++done;
        throw std::runtime_error("handler failed");
    });
    b->OnFinished([&](Transfer&, int64_t) { ++done; });
    driver.FailNextJoinForTesting();
    driver.Run(a);
    driver.FailNextJoinForTesting();
    driver.Run(b);
    EXPECT_THROW(driver.Tick(), std::runtime_error);
    EXPECT_EQ(done, 2);
}

// ---- the service description of the log-collection service ----

TEST(LogCollectionAddress, BuiltFromTheTextAsTyped) {
    struct Case {
        const char* typed;
        const char* endpoint;
    };
    const Case cases[] = {
        {"10.1.1.1", "https://10.1.1.1:8443/logcollectionservice/services/LogCollectionPort"},
        {"cucm-pub.example.com", "https://cucm-pub.example.com:8443/logcollectionservice/services/LogCollectionPort"},
        {"", "https://:8443/logcollectionservice/services/LogCollectionPort"},
        {" h:9443", "https:// h:9443:8443/logcollectionservice/services/LogCollectionPort"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogCollectionEndpoint(c.typed), c.endpoint);
        EXPECT_EQ(LogCollectionDescriptionAddress(c.typed), std::string(c.endpoint) + "?wsdl");
    }
}

TEST(LogCollectionAddress, DeclaredServiceAddress) {
    struct Case {
        const char* name;
        const char* body;
        const char* address;  // null: not read
        const char* message;
    };
    const Case cases[] = {
        {"soap 1.1",
         R"(<wsdl:definitions xmlns:wsdl="urn:w" xmlns:soap="urn:s"><wsdl:types/><wsdl:service name="LC">)"
         R"(<wsdl:port name="P"><soap:address location="https://h:8443/lc"/></wsdl:port></wsdl:service>)"
         R"(</wsdl:definitions>)",
         "https://h:8443/lc", nullptr},
        {"second port has it",
         R"(<definitions><service><port/><port><address location="https://h/2"/></port></service></definitions>)",
         "https://h/2", nullptr},
        {"wsdl 2 endpoint", R"(<description><service><endpoint address="https://h/e"/></service></description>)",
         "https://h/e", nullptr},
        {"no service", R"(<definitions><types/></definitions>)", nullptr,
         "The service description declares no service address."},
        {"empty location", R"(<definitions><service><port><address location=""/></port></service></definitions>)",
         nullptr, "The service description declares no service address."},
        {"not xml", "Welcome to the server", nullptr, "The server's answer is not an XML service description."},
        {"broken xml", "<definitions><service>", nullptr, "The server's answer is not an XML service description."},
        {"empty", "", nullptr, "The server's answer is not an XML service description."},
    };
    for (const Case& c : cases) {
        DescriptionResult r = ReadServiceDescription("https://x:8443/p", c.body);
        EXPECT_EQ(r.ok, c.address != nullptr) << c.name;
        EXPECT_EQ(r.endpoint, "https://x:8443/p");
        if (c.address) {
            EXPECT_EQ(r.serviceAddress, c.address) << c.name;
            EXPECT_EQ(r.message, "The service description was loaded.\nEndpoint: https://x:8443/p\nService address: " +
                                     std::string(c.address));
        } else {
            EXPECT_EQ(r.message, c.message) << c.name;
        }
    }
}

// The description comes from whatever server the user names: one nested
// hundreds of thousands of elements deep (inside the size accepted) is
// searched like any other, and the first service in document order is the
// one read, however deep it or the elements before it lie.
TEST(LogCollectionAddress, DeeplyNestedDescriptionIsSearched) {
    constexpr int kDepth = 200'000;
    auto nested = [](const std::string& inner) {
        std::string text;
        for (int i = 0; i < kDepth; ++i) text += "<a>";
        text += inner;
        for (int i = 0; i < kDepth; ++i) text += "</a>";
        return text;
    };
    auto service = [](const char* at) {
        return std::string(R"(<service><port><address location=")") + at + R"("/></port></service>)";
    };
    struct Case {
        const char* name;
        std::string body;
        const char* address;  // null: none declared
    };
    const Case cases[] = {
        {"no service", "<definitions>" + nested("") + "</definitions>", nullptr},
        {"service at the bottom", "<definitions>" + nested(service("https://h/deep")) + "</definitions>",
         "https://h/deep"},
        {"service after a deep branch",
         "<definitions>" + nested("<x/>") + service("https://h/after") + "</definitions>", "https://h/after"},
        {"deep service before a shallow one",
         "<definitions>" + nested(service("https://h/first")) + service("https://h/second") + "</definitions>",
         "https://h/first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.body.size(), size_t(kMaxDescriptionBytes));
        const DescriptionResult r = ReadServiceDescription("https://x:8443/p", c.body);
        EXPECT_EQ(r.ok, c.address != nullptr) << r.message;
        EXPECT_EQ(r.serviceAddress, c.address ? c.address : "");
    }
}

TEST_F(TransferTest, ServiceDescriptionLoad) {
    server->WriteFile("lc.wsdl",
                      R"(<definitions><service><port><address location="https://pub:8443/logcollectionservice/)"
                      R"(services/LogCollectionPort"/></port></service></definitions>)");
    server->WriteFile("notxml.txt", "<html><body>Login required");
    struct Case {
        const char* name;
        const char* mode;  // what the server does for the service path
        int port;          // 0: the server's
        bool untrusted;
        bool ok;
        std::string messageStart;
    };
    const Case cases[] = {
        {"valid", "file lc.wsdl", 0, false, true, "The service description was loaded.\nEndpoint: https://127.0.0.1:"},
        {"not xml", "file notxml.txt", 0, false, false, "The server's answer is not an XML service description."},
        {"404", "status 404", 0, false, false, "The server answered with HTTP status 404."},
        {"refused", "status 200", LocalHttpsServer::ClosedPort(), false, false, "Could not connect to the server."},
        {"stall", "stall", 0, false, false, "The server did not answer in time."},
        {"untrusted certificate", "file lc.wsdl", 0, true, false,
         "The server's certificate is not trusted; the connection was closed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->WriteFile("logcollection.mode", c.mode);
        Trust(c.untrusted ? server->OtherCaFile() : server->CaFile(), 1);
        SetLogCollectionPortForTesting(c.port ? c.port : server->Port());
        std::optional<DescriptionResult> result;
        auto load = ServiceDescriptionLoad::Start("127.0.0.1", [&](const DescriptionResult& r) { result = r; },
                                                  driver);
        EXPECT_TRUE(load->Running());
        ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(load->Running());
        EXPECT_EQ(result->ok, c.ok);
        EXPECT_EQ(result->message.rfind(c.messageStart, 0), 0u) << result->message;
        const int port = c.port ? c.port : server->Port();
        EXPECT_EQ(result->endpoint, "https://127.0.0.1:" + std::to_string(port) + std::string(kLogCollectionPath));
        if (c.ok) {
            EXPECT_EQ(result->serviceAddress, "https://pub:8443/logcollectionservice/services/LogCollectionPort");
            EXPECT_NE(result->message.find("Service address: https://pub:8443/"), std::string::npos);
        }
    }
    // A cancelled load calls nothing.
    server->WriteFile("logcollection.mode", "stall");
    SetLogCollectionPortForTesting(server->Port());
    bool called = false;
    auto load = ServiceDescriptionLoad::Start("127.0.0.1", [&](const DescriptionResult&) { called = true; }, driver);
    load->Cancel();
    ASSERT_TRUE(RunUntil([&] { return driver.RunningCount() == 0; }, 5000));
    driver.Tick();
    EXPECT_FALSE(called);
}

}  // namespace transfer_test
}  // namespace
