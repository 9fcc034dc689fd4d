/*
 * Fetches a service description over https and takes from it the service address it declares.
 * ServiceDescriptionLoad::Start builds the address, hands a size- and time-limited Transfer to the
 * driver and returns at once; a later tick runs the finish handler. That handler turns the outcome
 * into a DescriptionResult, through ReadServiceDescription for a status 200 answer and
 * DescriptionFailureText for the rest. The load's transfer_ doubles as its state: it is set while
 * a result is awaited and empty once the load has finished or been cancelled.
 */
#include "net/ServiceDescription.h"

#include <pugixml.hpp>

namespace qv::net {

namespace {

// Empty means the default port. The value is shared by the whole process and read each time an
// endpoint is built, so a change does not affect loads already started.
std::optional<long>& PortOverride() {
    static std::optional<long> port;
    return port;
}

// Servers choose their own namespace prefixes, so elements are compared without them:
// "wsdl:service" and "service" both give "service".
std::string_view LocalName(const char* name) {
    std::string_view n(name ? name : "");
    const size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The first element below `root`, depth first, with the local name. The walk
// keeps its place in the tree, not on the stack: the description comes from
// a server, and one of a few hundred thousand nested elements (well inside
// the size accepted) would overflow the stack of a walk by recursion.
pugi::xml_node FindDescendant(const pugi::xml_node& root, std::string_view name) {
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            if (LocalName(node.name()) == name) return node;
            if (pugi::xml_node child = node.first_child()) {
                node = child;
                continue;
            }
        }
        // The next node in document order that is still below `root`.
        while (node && node != root && !node.next_sibling()) node = node.parent();
        // The climb came back to the top, so everything below has been seen; going on would walk
        // into siblings of `root`.
        if (!node || node == root) break;
        node = node.next_sibling();
    }
    return {};
}

// Looks at the first service found and the siblings after it, and returns the first address that
// is not empty. An attribute that is missing reads as "" in pugixml, so it is passed over like an
// empty one.
std::string DeclaredAddress(const pugi::xml_node& root) {
    for (pugi::xml_node service = FindDescendant(root, "service"); service;
         service = service.next_sibling()) {
        if (service.type() != pugi::node_element || LocalName(service.name()) != "service") continue;
        for (pugi::xml_node port : service.children()) {
            const std::string_view kind = LocalName(port.name());
            // A WSDL 2 endpoint carries the address itself; a WSDL 1 port holds it in a child
            // element, which the loop below looks for.
            if (kind == "endpoint") {
                if (const char* a = port.attribute("address").value(); a && *a) return a;
            }
            if (kind != "port") continue;
            for (pugi::xml_node address : port.children()) {
                if (LocalName(address.name()) != "address") continue;
                if (const char* a = address.attribute("location").value(); a && *a) return a;
            }
        }
    }
    return {};
}

}  // namespace

long LogCollectionPort() { return PortOverride().value_or(8443); }

void SetLogCollectionPortForTesting(std::optional<long> port) { PortOverride() = port; }

std::string LogCollectionEndpoint(std::string_view typed) {
    return "https://" + std::string(typed) + ":" + std::to_string(LogCollectionPort()) + std::string(kLogCollectionPath);
}

std::string LogCollectionDescriptionAddress(std::string_view typed) { return LogCollectionEndpoint(typed) + "?wsdl"; }

DescriptionResult ReadServiceDescription(const std::string& endpoint, std::string_view body) {
    DescriptionResult r;
    // Set before anything can fail, so that failed results carry the endpoint too.
    r.endpoint = endpoint;
    pugi::xml_document doc;
    if (body.empty() || !doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_auto)) {
        r.message = "The server's answer is not an XML service description.";
        return r;
    }
    r.serviceAddress = DeclaredAddress(doc);
    if (r.serviceAddress.empty()) {
        r.message = "The service description declares no service address.";
        return r;
    }
    r.ok = true;
    r.message = "The service description was loaded.\nEndpoint: " + r.endpoint +
                "\nService address: " + r.serviceAddress;
    return r;
}

std::string DescriptionFailureText(const std::string& address, int64_t result, long status,
                                   const std::string& errorText) {
    // libcurl's success only means that an answer arrived: a 404 page comes here with kResultOk,
    // and the status is then the one useful thing to tell.
    if (result == kResultOk) {
        return "The server answered with HTTP status " + std::to_string(status) + ".\n" + address;
    }
    std::string head;
    switch (result) {
        case kResultCouldNotResolveHost:
        case kResultCouldNotResolveProxy:
        case kResultCouldNotConnect:
            head = "Could not connect to the server.";
            break;
        case kResultPeerFailedVerification:
        case kResultCaCertBad:
            head = "The server's certificate is not trusted; the connection was closed.";
            break;
        case kResultTimedOut:
            head = "The server did not answer in time.";
            break;
        // A body over the limit can end either way: libcurl refuses a size announced in advance,
        // or WriteCallback returns 0 when the bytes received pass it.
        case kResultFileSizeExceeded:
        case kResultWriteError:
            head = "The server's answer is too large for a service description.";
            break;
        default:
            head = "The service description could not be loaded.";
            break;
    }
    return head + "\n" + address + "\n" + errorText;
}

std::shared_ptr<ServiceDescriptionLoad> ServiceDescriptionLoad::Start(const std::string& typed, Done done,
                                                                      TransferDriver& driver) {
    auto load = std::make_shared<ServiceDescriptionLoad>();
    load->done_ = std::move(done);
    const std::string endpoint = LogCollectionEndpoint(typed);
    const std::string address = LogCollectionDescriptionAddress(typed);
    auto transfer = std::make_shared<Transfer>(address);
    transfer->SetMaxBody(kMaxDescriptionBytes);
    transfer->SetTotalTimeoutSeconds(kDescriptionTotalSeconds);
    // The load owns the transfer and the transfer owns this handler, so a shared pointer here
    // would close a cycle. If the caller drops the load, the driver still finishes the transfer,
    // and `done` is not called.
    std::weak_ptr<ServiceDescriptionLoad> weak = load;
    transfer->OnFinished([weak, endpoint, address](Transfer& t, int64_t result) {
        auto me = weak.lock();
        if (!me || !me->transfer_) return;  // cancelled
        // State is cleared before `done` runs, so inside it Running() is false and Cancel() has
        // nothing left to abort. `me` keeps the load alive even if `done` drops the caller's last
        // pointer; the driver's tick keeps `t` alive.
        me->transfer_.reset();
        Done done = std::move(me->done_);
        me->done_ = nullptr;
        DescriptionResult r;
        const long status = t.ResponseCode();
        if (result == kResultOk && status == 200) {
            r = ReadServiceDescription(endpoint, t.Body());
        } else {
            r.endpoint = endpoint;
            // An overflow seen by WriteCallback reaches here as a write error; Overflowed() names
            // the real cause.
            r.message = DescriptionFailureText(address, t.Overflowed() ? kResultFileSizeExceeded : result, status,
                                               t.ErrorText(result));
        }
        if (done) done(r);
    });
    // Must be set before the driver can tick, because the handler takes an empty transfer_ for a
    // cancelled load. Run() itself does not call the handler, even when the transfer cannot be
    // started; that failure is also reported from a tick.
    load->transfer_ = transfer;
    driver.Run(transfer);
    return load;
}

// The driver may still run the finish handler later; it finds transfer_ empty and returns. Calling
// this twice, or after the load has ended, does nothing.
void ServiceDescriptionLoad::Cancel() {
    if (transfer_) transfer_->Cancel();
    transfer_.reset();
    done_ = nullptr;
}

}  // namespace qv::net
