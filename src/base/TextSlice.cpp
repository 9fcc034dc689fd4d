#include "base/TextSlice.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#ifdef QV_HAVE_ZSTD
#include <zstd.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qv {
namespace {

// Large enough that a block is made once per few hundred messages, small
// enough that the part a thread leaves unfilled when it stops costs little.
// A packing writer holds its block and the plain ones behind it on every
// reading thread at once (eight threads for a large capture): at 1 MiB a
// block those were some 30 MB of the load's peak.
constexpr size_t kBlockBytes = size_t(256) << 10;
// A text this long gets a block of its own: it would waste much of a shared
// block's tail, and a single huge text should go when its message goes.
constexpr size_t kOwnBlockFrom = size_t(64) << 10;
// What is unpacked to read one text. Small enough that opening one message
// costs tens of microseconds; large enough to pack well. A shorter text never
// spans two frames (the writer starts the next frame instead), so a frame is
// all a view needs.
constexpr size_t kFrameBytes = kOwnBlockFrom;
// Blocks a packing writer keeps plain behind the one it fills: code on the
// writing thread may hold a view of a text it has just made while it makes
// the next ones. At least 1.25 MiB of later texts are made before a block is
// packed, and a shared text is far shorter than that.
constexpr size_t kPlainBehind = 5;
// Frames a reading thread keeps unpacked.
constexpr size_t kViewFrames = 32;
// Packing is quick rather than tight: the load waits for it.
constexpr int kPackLevel = 1;

static_assert(kFrameBytes <= kOwnBlockFrom, "a shared text must fit one frame");

std::atomic<size_t> gLiveBlocks{0};
std::atomic<size_t> gLiveBytes{0};
std::atomic<uint64_t> gNextSerial{1};
std::atomic<uint64_t> gPackedInput{0};

TextSlice::Block* NewHeader(void* raw, size_t capacity) {
    auto* b = new (raw) TextSlice::Block;
    b->refs.store(1, std::memory_order_relaxed);
    b->capacity = uint32_t(capacity);
    b->packed = nullptr;
    b->rawOwn = false;
    b->serial = gNextSerial.fetch_add(1, std::memory_order_relaxed);
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    gLiveBytes.fetch_add(capacity, std::memory_order_relaxed);
    return b;
}

// A block with its bytes in the same allocation: texts of threads that do not
// pack, and long texts.
TextSlice::Block* NewBlock(size_t capacity) {
    void* raw = std::malloc(sizeof(TextSlice::Block) + capacity);
    if (!raw) throw std::bad_alloc();
    auto* b = NewHeader(raw, capacity);
    b->raw = reinterpret_cast<char*>(b + 1);
    b->rawInline = true;
    return b;
}

}  // namespace

// Frames of a packed block: the frame offsets (frames + 1 of them) follow this
// header, then the frames; frame i is `Offset(i)`..`Offset(i + 1)` within
// `Data()` and unpacks to kFrameBytes bytes (the last to what is left).
struct TextSlice::Packed {
    uint32_t rawBytes;
    uint32_t frames;
    uint32_t bytes;  // the whole allocation, for the live-bytes count
    static size_t HeaderBytes(uint32_t frames) { return sizeof(Packed) + sizeof(uint32_t) * (size_t(frames) + 1); }
    uint32_t* Offsets() { return reinterpret_cast<uint32_t*>(this + 1); }
    uint32_t Offset(uint32_t i) const { return reinterpret_cast<const uint32_t*>(this + 1)[i]; }
    char* Data() { return reinterpret_cast<char*>(this) + HeaderBytes(frames); }
    const char* Data() const { return reinterpret_cast<const char*>(this) + HeaderBytes(frames); }
};

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kMapPlainBytes = true;
#else
constexpr bool kMapPlainBytes = false;  // a sanitizer watches the heap's blocks only
#endif

// The plain bytes of a block that is packed when full: mapped apart from the
// heap, and kept by their thread for its next texts. Every reading thread
// holds a few of them while it reads. Freed to the heap when it stopped,
// they were holes in each thread's arena that stayed resident until the load
// handed its pages back (some 12 MB when the reading of a big capture ends);
// given back at the end of every reading, the next reading on the thread
// paid for their pages anew (a dense trace read in ranges, a third slower).
// So a thread gives their pages back only when it waits for work.
char* NewPlainBytes() {
#if defined(__linux__)
    if (kMapPlainBytes) {
        void* p = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    }
#endif
    return static_cast<char*>(std::malloc(kBlockBytes));
}

void FreePlainBytes(char* p) noexcept {
    if (!p) return;
#if defined(__linux__)
    if (kMapPlainBytes) {
        ::munmap(p, kBlockBytes);
        return;
    }
#endif
    std::free(p);
}

// Gives a kept buffer's pages back; the buffer stays its thread's, and reads
// as zeros until written again.
void HandBackPlainPages(char* p) noexcept {
#if defined(__linux__)
    if (kMapPlainBytes) ::madvise(p, kBlockBytes, MADV_DONTNEED);
#else
    (void)p;
#endif
}

// The block this thread is filling; it holds one reference of its own, given
// up when the block is full or the thread ends. While packing, it also holds
// the blocks it filled last (still plain) and the buffers of packed blocks,
// ready for the next ones.
struct TextSliceWriter {
    TextSlice::Block* block = nullptr;
    size_t used = 0;
    int packingDepth = 0;
    TextSlice::Block* behind[kPlainBehind] = {};  // oldest first
    size_t behindUsed[kPlainBehind] = {};          // the bytes written into each
    size_t behindCount = 0;
    std::vector<char*> spare;
    // Spare buffers whose pages went back while the thread waited (mapped
    // buffers only): used after the others, as they fault in anew.
    std::vector<char*> cold;
    std::vector<char> packScratch;
#ifdef QV_HAVE_ZSTD
    ZSTD_CCtx* cctx = nullptr;
#endif
    // The thread tells when it waits (HandBackIdleBuffers): the compressor
    // stays from one task to the next until then.
    bool packerUntilIdle = false;

    ~TextSliceWriter() {
        FinishPacking();
        ReleasePacker();
        for (char* s : spare) FreePlainBytes(s);
        for (char* s : cold) FreePlainBytes(s);
    }

    // A compressor's tables are about 300 KB: a worker kept for later loads
    // would hold them, each, beside the load it just made. They go when the
    // thread waits, not at the end of each task: made anew for each file of
    // a folder of small ones, they cost more than reading the file.
    void ReleasePacker() noexcept {
        std::vector<char>().swap(packScratch);
#ifdef QV_HAVE_ZSTD
        ZSTD_freeCCtx(cctx);
        cctx = nullptr;
#endif
    }

    void HandBackSpare() noexcept {
        if (Packing()) return;
        ReleasePacker();
        if (spare.empty()) return;
        try {
            cold.reserve(cold.size() + spare.size());
        } catch (...) {
            for (char* s : spare) FreePlainBytes(s);
            spare.clear();
            return;
        }
        for (char* s : spare) {
            HandBackPlainPages(s);
            cold.push_back(s);
        }
        spare.clear();
    }
    void Drop() noexcept {
        TextSlice::Release(block);
        block = nullptr;
        used = 0;
    }
    bool Packing() const { return packingDepth > 0; }

    TextSlice::Block* NewPackableBlock() {
        char* bytes;
        if (!spare.empty()) {
            bytes = spare.back();
            spare.pop_back();
        } else if (!cold.empty()) {
            bytes = cold.back();
            cold.pop_back();
        } else {
            bytes = NewPlainBytes();
            if (!bytes) throw std::bad_alloc();
        }
        void* raw = std::malloc(sizeof(TextSlice::Block));
        if (!raw) {
            spare.push_back(bytes);
            throw std::bad_alloc();
        }
        auto* b = NewHeader(raw, kBlockBytes);
        b->raw = bytes;
        b->rawInline = false;
        return b;
    }

    // The full block goes behind; the oldest one behind is packed.
    void Retire() {
        if (!block) return;
        if (!Packing() || block->rawInline) {
            Drop();
            return;
        }
        if (behindCount == kPlainBehind) {
            PackAndLetGo(behind[0], behindUsed[0]);
            for (size_t i = 1; i < kPlainBehind; ++i) {
                behind[i - 1] = behind[i];
                behindUsed[i - 1] = behindUsed[i];
            }
            --behindCount;
        }
        // A block is retired when the next text does not fit: its tail was
        // never written (or holds an earlier block's texts, in a reused
        // buffer), so only what was written is packed.
        behind[behindCount] = block;
        behindUsed[behindCount++] = used;
        block = nullptr;
        used = 0;
    }

    // The last scope ended: everything this thread made is packed.
    void FinishPacking() noexcept {
        for (size_t i = 0; i < behindCount; ++i) PackAndLetGo(behind[i], behindUsed[i]);
        behindCount = 0;
        if (block && !block->rawInline) {
            PackAndLetGo(block, used);
            block = nullptr;
            used = 0;
        }
        Drop();
        // Mapped buffers stay for the thread's next texts (see NewPlainBytes),
        // and so does a worker's compressor, until it waits (ReleasePacker).
        if (!kMapPlainBytes) {
            for (char* s : spare) std::free(s);
            spare.clear();
        }
        if (!packerUntilIdle) ReleasePacker();
    }

    // Packs the first `rawBytes` of a block this writer holds a reference to,
    // then gives that reference up. A block no slice holds any more is not
    // worth packing; one that cannot be packed stays plain.
    void PackAndLetGo(TextSlice::Block* b, size_t rawBytes) noexcept {
        if (b->refs.load(std::memory_order_acquire) > 1 && rawBytes > 0) {
            Pack(b, rawBytes);
            if (b->raw && rawBytes <= kBlockBytes / 2) KeepWrittenOnly(b, rawBytes);
        }
        if (b->raw && !b->rawInline && !b->rawOwn && b->refs.load(std::memory_order_acquire) == 1) {
            // Only this writer holds it: its buffer is kept for the next block.
            try {
                spare.push_back(b->raw);
                b->raw = nullptr;
            } catch (...) {
            }
        }
        TextSlice::Release(b);
    }

    // A block left plain with little written in it (a few short texts that
    // do not pack, as a task reading a small file leaves) keeps what was
    // written in memory of its own size, and its buffer goes on to the next
    // block: kept whole, a folder of one-message files held a mapped 256 KiB
    // buffer for each of them.
    void KeepWrittenOnly(TextSlice::Block* b, size_t rawBytes) noexcept {
        auto* own = static_cast<char*>(std::malloc(rawBytes));
        if (!own) return;
        try {
            spare.push_back(b->raw);
        } catch (...) {
            std::free(own);
            return;
        }
        std::memcpy(own, b->raw, rawBytes);
        b->raw = own;
        b->rawOwn = true;
        gLiveBytes.fetch_add(rawBytes, std::memory_order_relaxed);
        gLiveBytes.fetch_sub(b->capacity, std::memory_order_relaxed);
        b->capacity = uint32_t(rawBytes);
    }

    void Pack(TextSlice::Block* b, size_t rawBytes) noexcept {
#ifdef QV_HAVE_ZSTD
        try {
            if (!cctx) cctx = ZSTD_createCCtx();
            if (!cctx) return;
            const auto frames = uint32_t((rawBytes + kFrameBytes - 1) / kFrameBytes);
            const size_t header = TextSlice::Packed::HeaderBytes(frames);
            const size_t bound = frames * ZSTD_compressBound(kFrameBytes);
            if (packScratch.size() < bound) packScratch.resize(bound);
            std::vector<uint32_t> offsets(frames + 1);
            size_t at = 0;
            for (uint32_t f = 0; f < frames; ++f) {
                const size_t from = f * kFrameBytes;
                const size_t n = std::min(kFrameBytes, rawBytes - from);
                offsets[f] = uint32_t(at);
                gPackedInput.fetch_add(n, std::memory_order_relaxed);
                const size_t made = ZSTD_compressCCtx(cctx, packScratch.data() + at, bound - at, b->raw + from, n,
                                                      kPackLevel);
                if (ZSTD_isError(made)) return;
                at += made;
            }
            offsets[frames] = uint32_t(at);
            const size_t total = header + at;
            if (total >= rawBytes) return;  // nothing gained: the block stays plain
            auto* p = static_cast<TextSlice::Packed*>(std::malloc(total));
            if (!p) return;
            p->rawBytes = uint32_t(rawBytes);
            p->frames = frames;
            p->bytes = uint32_t(total);
            std::memcpy(p->Offsets(), offsets.data(), sizeof(uint32_t) * (frames + 1));
            std::memcpy(p->Data(), packScratch.data(), at);
            char* plain = b->raw;
            b->packed = p;
            b->raw = nullptr;
            gLiveBytes.fetch_add(total, std::memory_order_relaxed);
            gLiveBytes.fetch_sub(b->capacity, std::memory_order_relaxed);
            spare.push_back(plain);  // room was reserved when the scope opened
        } catch (...) {
            // No memory to pack with: the block stays plain, which is still correct.
        }
#else
        (void)b;
        (void)rawBytes;
#endif
    }
};

namespace {
thread_local TextSliceWriter tWriter;

#ifdef QV_HAVE_ZSTD
// Frames this thread has unpacked, the least recently read one given up first.
struct ViewCache {
    struct Entry {
        uint64_t serial = 0;  // 0: empty
        uint32_t frame = 0;
        uint64_t lastRead = 0;
        char* bytes = nullptr;
    };
    Entry entries[kViewFrames];
    size_t last = 0;
    uint64_t clock = 0;
    ZSTD_DCtx* dctx = nullptr;
    ~ViewCache() {
        for (auto& e : entries) std::free(e.bytes);
        ZSTD_freeDCtx(dctx);
    }
};
thread_local ViewCache tViews;
#endif
}  // namespace

TextPackingScope::TextPackingScope() {
    TextSliceWriter& w = tWriter;
    if (w.packingDepth == 0) {
        w.spare.reserve(kPlainBehind + 2);  // first: if it throws, nothing has changed
        // The block filled so far may hold texts other threads already read;
        // it stays as it is.
        w.Drop();
    }
    ++w.packingDepth;
}

TextPackingScope::~TextPackingScope() {
    TextSliceWriter& w = tWriter;
    if (--w.packingDepth == 0) w.FinishPacking();
}

size_t TextSlice::ViewFrames() { return kViewFrames; }

void TextSlice::HandBackIdleBuffers() noexcept { tWriter.HandBackSpare(); }

void TextSlice::WaitsForWork() noexcept { tWriter.packerUntilIdle = true; }

void TextSlice::ReleaseThreadBlock() noexcept {
    TextSliceWriter& w = tWriter;
    if (!w.Packing()) w.Drop();
}

size_t TextSlice::HeldViewFrames() noexcept {
    size_t held = 0;
#ifdef QV_HAVE_ZSTD
    for (const auto& e : tViews.entries) held += e.bytes != nullptr;
#endif
    return held;
}

void TextSlice::ReleaseViews(size_t keep) noexcept {
#ifdef QV_HAVE_ZSTD
    ViewCache& c = tViews;
    size_t held = HeldViewFrames();
    while (held > keep) {
        // The least recently read of the frames held goes first.
        ViewCache::Entry* oldest = nullptr;
        for (auto& e : c.entries)
            if (e.bytes && (!oldest || e.lastRead < oldest->lastRead)) oldest = &e;
        std::free(oldest->bytes);
        *oldest = ViewCache::Entry{};
        --held;
    }
    // With no frame kept, the decompressor's tables (about 100 KB) go too:
    // a worker kept for later loads would hold them beside the load it made.
    if (keep == 0) {
        ZSTD_freeDCtx(c.dctx);
        c.dctx = nullptr;
    }
#else
    (void)keep;
#endif
}

bool TextSlice::PackingAvailable() {
#ifdef QV_HAVE_ZSTD
    return true;
#else
    return false;
#endif
}

void TextSlice::Free(Block* b) noexcept {
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    if (b->packed) {
        gLiveBytes.fetch_sub(b->packed->bytes, std::memory_order_relaxed);
        std::free(b->packed);
    } else {
        gLiveBytes.fetch_sub(b->capacity, std::memory_order_relaxed);
        if (b->rawOwn)
            std::free(b->raw);
        else if (!b->rawInline)
            FreePlainBytes(b->raw);
    }
    b->~Block();
    std::free(b);
}

std::string_view TextSlice::PackedView() const noexcept {
#ifdef QV_HAVE_ZSTD
    const Packed* p = block_->packed;
    const uint32_t frame = offset_ / kFrameBytes;
    if (!p || frame >= p->frames) return {};
    ViewCache& c = tViews;
    ViewCache::Entry* hit = nullptr;
    if (c.entries[c.last].serial == block_->serial && c.entries[c.last].frame == frame) {
        hit = &c.entries[c.last];
    } else {
        size_t oldest = 0;
        for (size_t i = 0; i < kViewFrames; ++i) {
            const auto& e = c.entries[i];
            if (e.serial == block_->serial && e.frame == frame) {
                hit = &c.entries[i];
                break;
            }
            if (e.lastRead < c.entries[oldest].lastRead) oldest = i;
        }
        if (!hit) {
            ViewCache::Entry& e = c.entries[oldest];
            e.serial = 0;
            if (!e.bytes) e.bytes = static_cast<char*>(std::malloc(kFrameBytes));
            if (!c.dctx) c.dctx = ZSTD_createDCtx();
            if (!e.bytes || !c.dctx) return {};
            const size_t want = std::min<size_t>(kFrameBytes, p->rawBytes - size_t(frame) * kFrameBytes);
            const size_t got = ZSTD_decompressDCtx(c.dctx, e.bytes, kFrameBytes, p->Data() + p->Offset(frame),
                                                   p->Offset(frame + 1) - p->Offset(frame));
            if (ZSTD_isError(got) || got != want) return {};
            e.serial = block_->serial;
            e.frame = frame;
            hit = &e;
        }
        c.last = size_t(hit - c.entries);
    }
    hit->lastRead = ++c.clock;
    return std::string_view(hit->bytes + (offset_ - size_t(frame) * kFrameBytes), size_);
#else
    return {};
#endif
}

void TextSlice::Assign(std::string_view v) {
    if (v.empty()) {
        clear();
        return;
    }
    if (v.size() > std::numeric_limits<uint32_t>::max() - sizeof(Block))
        throw std::length_error("message text longer than 4 GB");
    Block* target;
    uint32_t at;
    if (v.size() >= kOwnBlockFrom) {
        target = NewBlock(v.size());  // its one reference is this slice's
        at = 0;
        std::memcpy(target->raw, v.data(), v.size());
    } else {
        TextSliceWriter& w = tWriter;
        size_t from = w.used;
        // A packed text is read from its frame alone, so it must not cross into the next.
        if (w.Packing() && from % kFrameBytes + v.size() > kFrameBytes) from += kFrameBytes - from % kFrameBytes;
        if (!w.block || from + v.size() > w.block->capacity) {
            // `v` may lie in a block behind: the writer keeps kPlainBehind of them plain.
            w.Retire();
            w.block = w.Packing() ? w.NewPackableBlock() : NewBlock(kBlockBytes - sizeof(Block));
            from = 0;
        } else if (from > w.used) {
            std::memset(w.block->raw + w.used, 0, from - w.used);  // packs to nothing
        }
        target = w.block;
        at = uint32_t(from);
        // The reference is taken before the copy: a locked add waits for the
        // stores before it, and the copy's stores to a block's cold lines
        // would otherwise all be waited for here, once per message.
        Acquire(target);
        std::memcpy(target->raw + at, v.data(), v.size());
        w.used = from + v.size();
    }
    // `v` may lie in the old block: it is let go only after the copy.
    Release(block_);
    block_ = target;
    offset_ = at;
    size_ = uint32_t(v.size());
}

size_t TextSlice::LiveBlocks() { return gLiveBlocks.load(std::memory_order_relaxed); }
size_t TextSlice::LiveBlockBytes() { return gLiveBytes.load(std::memory_order_relaxed); }
uint64_t TextSlice::PackedInputBytes() { return gPackedInput.load(std::memory_order_relaxed); }

}  // namespace qv
