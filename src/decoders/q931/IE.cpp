/*
 * Frames information elements out of a message's octet array and keeps them in a singly linked
 * list. FrameAt does all the bounds work and the constructor copies content by its result, so a
 * walk over the frame and a built element agree on sizes. Display text comes from the IEDecoders
 * functions, which read the content through a view. To read a list, call ResetSearchPosition, then
 * GetNext until it returns null.
 */
#include "decoders/q931/IE.h"

#include "decoders/q931/IEDecoders.h"

namespace qv::q931 {

namespace {
constexpr int64_t kUserUser = 0x7E;
}

IE::Framing IE::FrameAt(const std::vector<int64_t>& frame, int64_t frameSize, int64_t position) {
    Framing f;
    // Never trust the caller's size beyond the array actually handed in.
    const int64_t arrayLast = int64_t(frame.size()) - 1;
    if (frameSize > arrayLast) frameSize = arrayLast;
    if (position < 1 || position > frameSize) return f;
    auto at = [&](int64_t k) { return frame[size_t(k)] & 0xFF; };
    f.framed = true;

    const int64_t v = at(position);
    // Bit 8 marks a one-octet element. 0xA0 to 0xAF keep the whole octet as identifier and have no
    // content; the others are split, so 0x95 gives identifier 0x90 and content 5.
    if ((v & 0x80) == 0x80) {
        f.singleByte = true;
        if ((v & 0xF0) == 0xA0) {
            f.identifier = v;
            return f;
        }
        f.identifier = v & 0xF0;
        f.dataSize = 1;
        f.singleValue = v & 0x0F;
        return f;
    }

    f.identifier = v;
    int64_t last = position;
    int64_t length = 0;
    if (position < frameSize) {
        length = at(position + 1);
        last = position + 1;
        // The two-octet length is read only when both octets lie inside the frame; 0x01 0x02 gives
        // 258.
        if (f.identifier == kUserUser && position + 1 < frameSize) {
            length = at(position + 1) * 256 + at(position + 2);
            last = position + 2;
            f.twoOctetLength = true;
        }
    }
    f.dataSize = length;
    // With position 5, frameSize 9 and a length of 10, last is 6 and the size is cut to 3. Since
    // last cannot pass frameSize, the result is never negative.
    if (last + f.dataSize > frameSize) f.dataSize = frameSize - last;
    f.dataStart = last + 1;
    if (f.identifier == 8 && f.dataSize >= 2) f.cause = at(last + 2);
    return f;
}

IE::IE(const std::vector<int64_t>& frame, int64_t frameSize, int64_t position) {
    const Framing f = FrameAt(frame, frameSize, position);
    if (!f.framed) return;
    IEIdentifier = f.identifier;
    singleByte = f.singleByte;
    twoOctetLength = f.twoOctetLength;
    if (f.singleByte) {
        if (f.dataSize == 1) {
            IEDataSize = 1;
            // IEData starts out with two entries, so index 1 exists without a resize.
            IEData[1] = f.singleValue;
        }
        return;
    }
    IEDataSize = f.dataSize;
    IEData.assign(size_t(IEDataSize) + 1, 0);
    for (int64_t k = 1; k <= IEDataSize; ++k) IEData[size_t(k)] = frame[size_t(f.dataStart + k - 1)] & 0xFF;
}

int64_t IE::GetSize() const {
    if (singleByte) return 1;
    return (twoOctetLength ? 3 : 2) + IEDataSize;
}

int64_t IE::getCause() const {
    if (IEIdentifier == 8 && IEDataSize >= 2) return IEData[2];
    return 0;
}

std::string IE::decode() const {
    bool complete = true;
    return decode(complete);
}

std::string IE::decode(bool& complete) const { return qv::q931::DecodeElement(Content(), singleByte, complete); }

std::string IE::ieType(int64_t identifier) const { return qv::q931::IETypeName(identifier); }

std::string IE::showData(int64_t firstChar, int64_t lastChar, bool asText) const {
    return qv::q931::ShowOctets(Content(), firstChar, lastChar, asText);
}

// ---- list ----

void IEListNode::SetIE(IEPtr newIe) {
    if (!newIe) return;
    ie = std::move(newIe);
}

IEList::~IEList() { ClearList(); }

void IEList::AddIE(IEPtr ie) {
    if (!ie) return;
    ++numIE;
    auto node = std::make_shared<IEListNode>(std::move(ie), numIE);
    if (numIE == 1 || !lastNode)
        firstNode = node;
    else
        lastNode->SetNextNode(node);
    lastNode = std::move(node);
}

IEPtr IEList::GetNext() {
    if (!currentNode) return nullptr;
    IEPtr ie = currentNode->GetIE();
    // Once the cursor has run off the end it stays null, even if AddIE appends more, until
    // ResetSearchPosition.
    currentNode = currentNode->GetNextNode();
    return ie;
}

void IEList::ClearList() {
    // Unlink one node at a time so a long list is never released recursively.
    std::shared_ptr<IEListNode> node = std::move(firstNode);
    currentNode.reset();
    lastNode.reset();
    while (node) {
        std::shared_ptr<IEListNode> next = node->GetNextNode();
        node->SetNextNode(nullptr);
        node = std::move(next);
    }
    numIE = 0;
}

}  // namespace qv::q931
