// Keeping the tables a copied message names.
//
// A message copied from one of another load (an appending load changes a
// copy of a shown message, never the shown one) names the texts of its
// original's load (base/LoadText.h), whose table its own block does not
// keep. While a MessageKeepScope is open, every block of messages the
// thread starts keeps `keep` as well, so the copies keep the tables they
// name for as long as they live.
#pragma once

#include <memory>

namespace qv {

class MessageKeepScope {
public:
    explicit MessageKeepScope(std::shared_ptr<const void> keep);
    ~MessageKeepScope();
    MessageKeepScope(const MessageKeepScope&) = delete;
    MessageKeepScope& operator=(const MessageKeepScope&) = delete;

    // What the thread's new blocks keep now besides their table (null: nothing).
    static const std::shared_ptr<const void>& Current();

private:
    std::shared_ptr<const void> previous_;
};

}  // namespace qv
