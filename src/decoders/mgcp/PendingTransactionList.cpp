#include "decoders/mgcp/PendingTransactionList.h"

#include "decoders/mgcp/MGCPMessage.h"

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

void PendingTransactionList::AddTransaction(const std::shared_ptr<MGCPMessage>& message) {
    if (!message) return;
    pendingTransactions.insert_or_assign(Key(message->GetIPAddress(), message->GetTransactionIdText()), message);
}

std::shared_ptr<MGCPMessage> PendingTransactionList::FindTransaction(std::string_view ipAddr,
                                                                     std::string_view transactionId) {
    auto it = pendingTransactions.find(Key(ipAddr, transactionId));
    if (it != pendingTransactions.end()) return it->second;
    return nullptr;
}

void PendingTransactionList::RemoveTransaction(std::string_view ipAddr, std::string_view transactionId) {
    pendingTransactions.erase(Key(ipAddr, transactionId));
}

void PendingTransactionList::TrackMessage(const std::shared_ptr<MGCPMessage>& message) {
    if (!message) return;
    std::string key = Key(message->GetIPAddress(), message->GetTransactionIdText());
    if (message->isCommand()) {
        pendingTransactions.insert_or_assign(std::move(key), message);
        return;
    }
    // A response's key is made and looked up once, for its command and its closing.
    auto it = pendingTransactions.find(key);
    if (it == pendingTransactions.end() || !it->second) return;
    if (it->second->IsKeepalive()) message->SetIsKeepAliveValue(true);
    pendingTransactions.erase(it);
}
