#include "callflow/ChartBuilder.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/OrderedMap.h"
#include "callflow/MessageRows.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "text/Text.h"

namespace qv::callflow {

namespace {

// The hashes already taken. A message hash is an MD5 digest (16 bytes, or
// 32 hex digits); as two words in an open-addressed table it costs no
// allocation per message. Digests of the two forms, and any other text, are
// kept apart, so equal keys are always equal texts.
class HashSet {
public:
    // True when the hash is new (and now held).
    bool Insert(std::string_view hash) {
        Digest d;
        if (hash.size() == 16) {
            std::memcpy(&d.hi, hash.data(), 8);
            std::memcpy(&d.lo, hash.data() + 8, 8);
            return raw_.Insert(d);
        }
        if (ParseHex(hash, d)) return hex_.Insert(d);
        return others_.emplace(hash).second;
    }

private:
    struct Digest {
        uint64_t hi = 0, lo = 0;
        bool operator==(const Digest&) const = default;
    };
    class DigestTable {
    public:
        bool Insert(const Digest& d) {
            if (d == Digest{}) {  // the all-zero digest marks free slots, so it is held apart
                const bool fresh = !zero_;
                zero_ = true;
                return fresh;
            }
            if ((used_ + 1) * 2 > slots_.size()) Grow();
            const size_t mask = slots_.size() - 1;
            for (size_t i = Home(d) & mask;; i = (i + 1) & mask) {
                if (slots_[i] == d) return false;
                if (slots_[i] == Digest{}) {
                    slots_[i] = d;
                    ++used_;
                    return true;
                }
            }
        }

    private:
        static size_t Home(const Digest& d) { return size_t(d.hi ^ (d.lo * 0x9E3779B97F4A7C15ull)); }
        void Grow() {
            std::vector<Digest> old(slots_.empty() ? 0 : slots_.size());
            old.swap(slots_);
            slots_.assign(old.empty() ? 1024 : old.size() * 2, Digest{});
            const size_t mask = slots_.size() - 1;
            for (const Digest& d : old) {
                if (d == Digest{}) continue;
                size_t i = Home(d) & mask;
                while (!(slots_[i] == Digest{})) i = (i + 1) & mask;
                slots_[i] = d;
            }
        }
        std::vector<Digest> slots_;
        size_t used_ = 0;
        bool zero_ = false;
    };
    static bool ParseHex(std::string_view hex, Digest& d) {
        if (hex.size() != 32) return false;
        for (size_t i = 0; i < 32; ++i) {
            const int v = text::HexValue(hex[i]);
            // Upper-case digits are another text, so they stay with the others.
            if (v < 0 || (hex[i] >= 'A' && hex[i] <= 'F')) return false;
            uint64_t& word = i < 16 ? d.hi : d.lo;
            word = (word << 4) | uint64_t(v);
        }
        return true;
    }
    DigestTable raw_, hex_;
    std::unordered_set<std::string, qv::StringHash, std::equal_to<>> others_;
};

}  // namespace

std::shared_ptr<mscDraw> BuildChart(const MessageList& list, bool removeDuplicates, BuildStats* stats) {
    auto chart = std::make_shared<mscDraw>();
    chart->InitMarginsAndSpacing(kLeftMargin, kTopMargin, kRowHeight, kColumnSpacing);
    const auto count = static_cast<size_t>(list.GetNumMessages());
    chart->ReserveRows(count);

    BuildStats counts;
    HashSet hashes;
    // Per endpoint number: whether it is a column yet (the endpoint set).
    std::vector<char> isColumn;
    auto column = [&](const std::string& name) {
        const uint32_t id = chart->NodeId(name);
        if (id >= isColumn.size()) isColumn.resize(id + 1, 0);
        if (!isColumn[id]) {
            chart->AddDevice(name);
            isColumn[id] = 1;
        }
        return id;
    };
    std::string source, destination, digest;
    list.ForEachMessage([&](const MessagePtr& m) {
        if (removeDuplicates) {
            // A SIP message's digest is made for the comparison alone: kept
            // by every message, digests would outlive the chart.
            std::string_view hash;
            const auto* sip = m->getMsgType() == kMsgTypeSip ? dynamic_cast<const sip::SIPMessage*>(m.get()) : nullptr;
            if (sip) {
                sip->MsgHashInto(digest);
                hash = digest;
            } else {
                hash = m->GetMsgHash();
            }
            if (!hash.empty() && !hashes.Insert(hash)) {
                ++counts.duplicates;
                return;
            }
        }
        if (!MessageEndpoints(*m, source, destination)) {
            ++counts.withoutRow;
            return;
        }
        // Source before destination, so a new pair's source gets the left column.
        const uint32_t src = column(source);
        const uint32_t dest = column(destination);
        chart->AddMessageRow(m, src, dest);
        ++counts.rows;
    });
    if (stats) *stats = counts;
    return chart;
}

}  // namespace qv::callflow
