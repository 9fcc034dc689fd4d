#include "decoders/mgcp/PendingTransactionList.h"

#include <algorithm>

#include "decoders/mgcp/MGCPMessage.h"

namespace qv {

std::string PendingTransactionList::Key(std::string_view ipAddr, std::string_view transactionId) {
    // A line feed cannot occur in either part: the address is the rest of one
    // trace line and the id is decimal digits.
    std::string key;
    key.reserve(ipAddr.size() + 1 + transactionId.size());
    key.append(ipAddr);
    key.push_back('\n');
    key.append(transactionId);
    return key;
}

void PendingTransactionList::AddTransaction(const qv::MessageRef<MGCPMessage>& message) {
    if (!message) return;
    pendingTransactions.insert_or_assign(Key(message->GetIPAddress(), message->GetTransactionIdText()), message);
}

PendingTransactionList::Map::iterator PendingTransactionList::Find(std::string_view ipAddr,
                                                                  std::string_view transactionId) {
    // A peer's address and a decimal id fit here; a longer text (a garbled
    // line) takes the heap as a stored key would.
    char buf[64];
    const size_t size = ipAddr.size() + 1 + transactionId.size();
    if (size > sizeof buf) return pendingTransactions.find(std::string_view(Key(ipAddr, transactionId)));
    std::copy(ipAddr.begin(), ipAddr.end(), buf);
    buf[ipAddr.size()] = '\n';
    std::copy(transactionId.begin(), transactionId.end(), buf + ipAddr.size() + 1);
    return pendingTransactions.find(std::string_view(buf, size));
}

qv::MessageRef<MGCPMessage> PendingTransactionList::FindTransaction(std::string_view ipAddr,
                                                                     std::string_view transactionId) {
    auto it = Find(ipAddr, transactionId);
    if (it != pendingTransactions.end()) return it->second;
    return nullptr;
}

void PendingTransactionList::RemoveTransaction(std::string_view ipAddr, std::string_view transactionId) {
    auto it = Find(ipAddr, transactionId);
    if (it != pendingTransactions.end()) pendingTransactions.erase(it);
}

void PendingTransactionList::TrackMessage(const qv::MessageRef<MGCPMessage>& message) {
    if (!message) return;
    if (message->isCommand()) {
        pendingTransactions.insert_or_assign(Key(message->GetIPAddress(), message->GetTransactionIdText()), message);
        return;
    }
    // A response's key is looked up once, for its command and its closing.
    auto it = Find(message->GetIPAddress(), message->GetTransactionIdText());
    if (it == pendingTransactions.end() || !it->second) return;
    if (it->second->IsKeepalive()) message->SetIsKeepAliveValue(true);
    pendingTransactions.erase(it);
}

}  // namespace qv
