#include "model/MessageBlocks.h"

namespace qv {

void DestroyMessage(const Message* m) noexcept {
    // The whole object, wherever the base lies in it.
    char* whole = static_cast<char*>(dynamic_cast<void*>(const_cast<Message*>(m)));
    m->~Message();
    char* at = whole - message_blocks::kSizePrefix;
#ifdef QV_MESSAGE_BLOCKS_POISON
    ASAN_POISON_MEMORY_REGION(whole, *reinterpret_cast<const size_t*>(at));
#endif
    message_blocks::Release(at);
}

}  // namespace qv
