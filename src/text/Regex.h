// One wrapper over PCRE2 for every pattern in the program.
//
// Patterns are compiled once (hold a Regex in a function-local static), JIT
// compiled where the library supports it, and run under a match limit so a
// hostile line cannot stall a load. A search never allocates: captures land
// in a fixed array inside RegexMatch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct pcre2_real_code_8;

namespace qv::text {

class RegexMatch {
public:
    static constexpr int kMaxGroups = 20;
    // Group i (0 = whole match); empty when the group took part in no match.
    std::string_view Group(int i) const;
    std::string GroupStr(int i) const { return std::string(Group(i)); }
    bool Matched(int i) const;
    size_t Start(int i) const;  // only meaningful when Matched(i)
    size_t End(int i) const;
    int GroupCount() const { return groups_; }
    // The last search gave up at the match or depth limit (it reported no
    // match without having tried every way).
    bool LimitHit() const { return limitHit_; }

private:
    friend class Regex;
    std::string_view subject_;
    std::array<size_t, 2 * kMaxGroups> ov_{};
    int groups_ = 0;
    bool limitHit_ = false;
};

class Regex {
public:
    enum Flags : uint32_t {
        None = 0,
        Caseless = 1u << 0,
        DotAll = 1u << 1,
        Multiline = 1u << 2,
    };

    explicit Regex(std::string_view pattern, uint32_t flags = None);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Leftmost match at or after `start`. False on no match, on an invalid
    // pattern, and when the match limit was hit.
    bool Search(std::string_view subject, RegexMatch& m, size_t start = 0) const;
    bool Matches(std::string_view subject) const;
    bool Valid() const { return code_ != nullptr; }
    const std::string& Pattern() const { return pattern_; }

private:
    std::string pattern_;
    pcre2_real_code_8* code_ = nullptr;
};

}  // namespace qv::text
