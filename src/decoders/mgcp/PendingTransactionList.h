// The MGCP commands read so far whose response has not been read yet.
//
// The trace parsers add every command and, for each response, look up the
// command by the response's peer address and transaction id, hand its
// keepalive flag on to the response and close the transaction. The key keeps
// address and id apart, so 10.1.1.1/23 and 10.1.1.12/3 stay two transactions.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <unordered_map>

#include "base/OrderedMap.h"
#include "decoders/mgcp/MGCPMessage.h"

namespace qv {

class PendingTransactionList {
public:
    PendingTransactionList() = default;
    virtual ~PendingTransactionList() = default;

    // Opens (or, for a retransmission, replaces) the transaction of a command.
    virtual void AddTransaction(const qv::MessageRef<MGCPMessage>& message);
    // The open command for this peer and transaction id, or null.
    virtual qv::MessageRef<MGCPMessage> FindTransaction(std::string_view ipAddr, std::string_view transactionId);
    virtual void RemoveTransaction(std::string_view ipAddr, std::string_view transactionId);

    // What the parsers do with each new MGCP message: open a command's
    // transaction, or close a response's and pass on the keepalive flag.
    void TrackMessage(const qv::MessageRef<MGCPMessage>& message);

    size_t Size() const { return pendingTransactions.size(); }

    // Nothing walks this map, so it needs no insertion order; hashing keeps
    // opening and closing a transaction constant-time however many stay open.
    // Looked up by view: a response's key is made on the stack.
    std::unordered_map<std::string, qv::MessageRef<MGCPMessage>, qv::StringHash, std::equal_to<>> pendingTransactions;

private:
    using Map = decltype(pendingTransactions);
    static std::string Key(std::string_view ipAddr, std::string_view transactionId);
    // The open transaction of this peer and id, or end().
    Map::iterator Find(std::string_view ipAddr, std::string_view transactionId);
};

}  // namespace qv
