// Loading the service description (WSDL) of a call-manager publisher's
// log-collection service, without blocking and within fixed limits, and
// reading from it the address the service declares. Nothing else is done:
// no operation is invoked and no credential is sent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/Transfer.h"

namespace qv::net {

inline constexpr std::string_view kLogCollectionPath = "/logcollectionservice/services/LogCollectionPort";
// The whole load may take this long.
inline constexpr long kDescriptionTotalSeconds = 30;
// The largest description accepted.
inline constexpr int64_t kMaxDescriptionBytes = 4 << 20;

// The service's port: 8443, unless a test hook set another.
long LogCollectionPort();
void SetLogCollectionPortForTesting(std::optional<long> port);

// "https://" + what the user typed, unchanged, + ":8443" + the service path.
std::string LogCollectionEndpoint(std::string_view typed);
// The endpoint followed by "?wsdl".
std::string LogCollectionDescriptionAddress(std::string_view typed);

struct DescriptionResult {
    bool ok = false;
    std::string endpoint;        // the endpoint the client would use
    std::string serviceAddress;  // the address the description declares
    std::string message;         // what the user is told, success or failure
};

// Reads a loaded description: the "location" of the first SOAP address of a
// port of a service (or the "address" of a WSDL 2 endpoint).
DescriptionResult ReadServiceDescription(const std::string& endpoint, std::string_view body);
// The user's text for a transfer that did not give a description.
std::string DescriptionFailureText(const std::string& address, int64_t result, long status,
                                   const std::string& errorText);

class ServiceDescriptionLoad : public std::enable_shared_from_this<ServiceDescriptionLoad> {
public:
    using Done = std::function<void(const DescriptionResult&)>;
    // Starts loading the description for the typed address; `done` is called
    // once, from a tick of `driver`, unless Cancel() came first.
    static std::shared_ptr<ServiceDescriptionLoad> Start(const std::string& typed, Done done,
                                                          TransferDriver& driver = TheTransferDriver());
    // Aborts the transfer; `done` is not called.
    void Cancel();
    bool Running() const { return transfer_ != nullptr; }

private:
    std::shared_ptr<Transfer> transfer_;
    Done done_;
};

}  // namespace qv::net
