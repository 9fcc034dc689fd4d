// The passes that complete a load's messages before they are handed over:
// address and device name of SCCP messages from their connection, call
// reference and address of H.245 messages from the H.225 message that
// announced their transport. The window, the exports and the benchmark all
// see the completed rows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/LoadText.h"
#include "base/WorkerPool.h"

namespace qv {
class Message;
class MessageList;
class IpAddrDescriptionMap;
class H245PidIpPortMap;
class H245IpPortH225MessageMap;
}  // namespace qv

namespace qv::passes {

// The transport key of an H.245 process id: "(12)" -> "12", "(1,2)" -> "2",
// "(1,2,3,4)" -> "4"; three numbers give the text from "(" to before ")".
// A part of `pid`, not a copy.
std::string_view H245PidKey(std::string_view pid);

// Placeholders the SCCP maps answer for an unknown connection; never stored.
inline constexpr const char* kNoAddress = "not found";
inline constexpr const char* kNoDeviceName = "Unknown Device Name";

// Completes the list's messages in place. SCCP: the last qualifying message
// of each node id and TCP handle, in list order, gives the connection its
// address and device name (empty texts and the placeholders above are never
// taken); a message without an address of its own (keepalives aside) or
// without a device name gets the connection's. A device name read from a
// message with an address of its own becomes that address's alias while the
// address has none (a typed alias is never replaced). H.245: a message takes
// the address and call reference of the H.225 message that announced its
// transport. Any of the maps may be null.
//
// A message for which `shown` answers true is one the windows show (an
// appending load completes the list again): it is never written; when it
// must change, a copy takes its place in the list. Any other is changed in
// place, and handed to `changing` afterwards with the address it had, in
// batches (each message once), on the calling thread.
//
// A big list is completed on up to `threads` threads, which may call
// `shown` at the same time; the result is that of one walk over the list
// whatever the number of threads.
using ShownTest = std::function<bool(const Message*)>;
using AddressNotes = std::vector<std::pair<const Message*, qv::LoadText>>;
using ChangeNotes = std::function<void(AddressNotes&)>;
void CompleteAddresses(MessageList* all, IpAddrDescriptionMap* aliases, const H245PidIpPortMap* pidMap,
                       const H245IpPortH225MessageMap* transportMap, const ShownTest& shown = {},
                       const ChangeNotes& changing = {}, WorkerPool& pool = WorkerPool::Here());

}  // namespace qv::passes
