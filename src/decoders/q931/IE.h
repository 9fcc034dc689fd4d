// Q.931 information elements: framing from a message's octets, the display
// line (made by the decoders below, IEDecoders, from the element's content)
// and the list a message keeps.
//
// Content octet 1 is the first octet after the length field. Every decoder
// reads content octets through Octet(), which answers 0 outside the element,
// so a short element can never lead to a read past its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoders/q931/IEContent.h"

namespace qv::q931 {

class IE {
public:
    // An empty element (no identifier, no content).
    IE() = default;
    // Frames the element that starts at index `position` of the 1-based octet
    // array `frame`, whose last octet is at index `frameSize`. Reads only
    // indexes position .. frameSize; a length that runs past the frame is cut
    // to the octets present.
    IE(const std::vector<int64_t>& frame, int64_t frameSize, int64_t position);

    // How the element at `position` is framed, read as the constructor reads
    // it but without copying its content: a frame's walk asks only for this.
    struct Framing {
        bool framed = false;  // false: an empty element, as the constructor leaves it
        bool singleByte = false;
        bool twoOctetLength = false;
        int64_t identifier = 0;
        int64_t dataSize = 0;
        int64_t dataStart = 0;   // frame index of content octet 1 (not single-byte)
        int64_t singleValue = 0;  // content octet 1 of a single-byte element
        int64_t cause = 0;       // as getCause()
        // As GetSize().
        int64_t Size() const { return singleByte ? 1 : (twoOctetLength ? 3 : 2) + dataSize; }
    };
    static Framing FrameAt(const std::vector<int64_t>& frame, int64_t frameSize, int64_t position);
    virtual ~IE() = default;

    // The element's display line, without a line end.
    virtual std::string decode() const;
    // As decode(); `complete` turns false when part of the line could not be
    // produced for now (facdec gave no answer), so the caller must not keep it.
    virtual std::string decode(bool& complete) const;

    // The cause octet of a Cause element (content octet 2), else 0.
    virtual int64_t getCause() const;
    virtual int64_t getIdentifier() const { return IEIdentifier; }
    // Frame octets the element occupies (where the next element begins).
    virtual int64_t GetSize() const;
    // Name of a variable-length element identifier.
    virtual std::string ieType(int64_t identifier) const;
    // Content octets firstChar .. lastChar (1-based, clamped to the element).
    virtual std::string showData(int64_t firstChar, int64_t lastChar, bool asText) const;

    int64_t GetDataSize() const { return IEDataSize; }
    bool IsSingleByte() const { return singleByte; }
    // Content octet k (1-based); 0 when k is outside the element.
    int64_t Octet(int64_t k) const { return (k >= 1 && k <= IEDataSize) ? IEData[size_t(k)] : 0; }

private:
    // The content as the decoders read it (a view into this element).
    qv::q931::IEContent Content() const { return {.octets = &IEData, .size = IEDataSize, .identifier = IEIdentifier}; }

    std::vector<int64_t> IEData = std::vector<int64_t>(2, 0);
    int64_t IEDataSize = 0;
    int64_t IEIdentifier = 0;
    bool singleByte = false;
    bool twoOctetLength = false;
};

using IEPtr = std::shared_ptr<IE>;

class IEListNode {
public:
    IEListNode(IEPtr ie, int64_t index) : ie(std::move(ie)), index(index) {}
    virtual ~IEListNode() = default;

    virtual IEPtr GetIE() const { return ie; }
    virtual int64_t GetIndex() const { return index; }
    virtual std::shared_ptr<IEListNode> GetNextNode() const { return nextNode; }
    virtual void SetIE(IEPtr newIe);
    virtual void SetIndex(int64_t newIndex) { index = newIndex; }
    virtual void SetNextNode(std::shared_ptr<IEListNode> node) { nextNode = std::move(node); }

private:
    IEPtr ie;
    int64_t index = 0;
    std::shared_ptr<IEListNode> nextNode;
};

// The elements of one message in frame order, with a read cursor.
class IEList {
public:
    IEList() = default;
    virtual ~IEList();
    IEList(const IEList&) = delete;
    IEList& operator=(const IEList&) = delete;

    virtual void AddIE(IEPtr ie);
    virtual void ClearList();
    // The element under the cursor, then the cursor moves on; null at the end
    // and before the first ResetSearchPosition.
    virtual IEPtr GetNext();
    virtual void ResetSearchPosition() { currentNode = firstNode; }

    int64_t GetCount() const { return numIE; }

private:
    std::shared_ptr<IEListNode> currentNode;
    std::shared_ptr<IEListNode> firstNode;
    std::shared_ptr<IEListNode> lastNode;
    int64_t numIE = 0;
};

using IEListPtr = std::shared_ptr<IEList>;

}  // namespace qv::q931
