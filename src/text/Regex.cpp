// Compiles a pattern in the constructor and runs it with PCRE2, copying the offsets of a match
// into the caller's RegexMatch. The offsets first land in match data that belongs to the thread
// and that the next search there overwrites, so Search copies them out before it returns. A
// RegexMatch then cuts its groups from the subject it was given, whose text must outlive it. The
// width macro has to stand before pcre2.h, which picks its 8-bit functions by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "text/Regex.h"

#include <pcre2.h>

namespace qv::text {
namespace {

// Enough for every pattern of the program on real lines, small enough that a
// pathological near-miss gives up in milliseconds.
constexpr uint32_t kMatchLimit = 200000;
constexpr uint32_t kDepthLimit = 5000;

struct Scratch {
    pcre2_match_context* ctx = nullptr;
    pcre2_jit_stack* jit = nullptr;
    pcre2_match_data* md = nullptr;
    Scratch() {
        ctx = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(ctx, kMatchLimit);
        pcre2_set_depth_limit(ctx, kDepthLimit);
        jit = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (jit) pcre2_jit_stack_assign(ctx, nullptr, jit);
        md = pcre2_match_data_create(RegexMatch::kMaxGroups, nullptr);
    }
    ~Scratch() {
        pcre2_match_data_free(md);
        if (jit) pcre2_jit_stack_free(jit);
        pcre2_match_context_free(ctx);
    }
};

Scratch& GetScratch() {
    thread_local Scratch s;
    return s;
}

}  // namespace

std::string_view RegexMatch::Group(int i) const {
    if (!Matched(i)) return {};
    return subject_.substr(ov_[2 * i], ov_[2 * i + 1] - ov_[2 * i]);
}

// PCRE2 can report a start past its end (\K inside a lookahead), so the order is tested too; Group
// would otherwise subtract to a huge length.
bool RegexMatch::Matched(int i) const {
    if (i < 0 || i >= groups_) return false;
    size_t a = ov_[2 * i], b = ov_[2 * i + 1];
    return a != PCRE2_UNSET && b != PCRE2_UNSET && a <= b && b <= subject_.size();
}

size_t RegexMatch::Start(int i) const { return Matched(i) ? ov_[2 * i] : 0; }
size_t RegexMatch::End(int i) const { return Matched(i) ? ov_[2 * i + 1] : 0; }

Regex::Regex(std::string_view pattern, uint32_t flags) : pattern_(pattern) {
    uint32_t opts = 0;
    if (flags & Caseless) opts |= PCRE2_CASELESS;
    if (flags & DotAll) opts |= PCRE2_DOTALL;
    if (flags & Multiline) opts |= PCRE2_MULTILINE;
    int err = 0;
    PCRE2_SIZE off = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), opts, &err, &off, nullptr);
    // A failed JIT compile is ignored: pcre2_match then interprets the pattern.
    if (code_) pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() {
    if (code_) pcre2_code_free(code_);
}

bool Regex::Search(std::string_view subject, RegexMatch& m, size_t start) const {
    m.subject_ = subject;
    // Cleared before the early returns, so a failed search leaves no groups of the one before.
    m.groups_ = 0;
    m.limitHit_ = false;
    if (!code_ || start > subject.size()) return false;
    Scratch& s = GetScratch();
    // `start` is passed on rather than cut off the subject, so offsets count from its beginning
    // and a lookbehind sees the text before `start`.
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, s.md, s.ctx);
    if (rc <= 0) {  // no match, limit hit, or error
        m.limitHit_ = rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT;
        return false;
    }
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.md);
    uint32_t pairs = pcre2_get_ovector_count(s.md);
    uint32_t captures = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures);
    // A positive rc is one more than the highest group that matched. For (a)|(b)|(c) on "b", rc is
    // 3 and n is 4: group 1 comes unset from PCRE2, group 3 is unset below.
    int n = int(captures) + 1;
    if (n > RegexMatch::kMaxGroups) n = RegexMatch::kMaxGroups;
    if (uint32_t(n) > pairs) n = int(pairs);
    for (int i = 0; i < n; ++i) {
        if (i < rc) {
            m.ov_[2 * i] = ov[2 * i];
            m.ov_[2 * i + 1] = ov[2 * i + 1];
        } else {
            m.ov_[2 * i] = m.ov_[2 * i + 1] = PCRE2_UNSET;
        }
    }
    m.groups_ = n;
    return true;
}

bool Regex::Matches(std::string_view subject) const {
    RegexMatch m;
    return Search(subject, m);
}

}  // namespace qv::text
