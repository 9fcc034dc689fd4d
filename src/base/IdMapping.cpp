#include "base/IdMapping.h"

#include <cstdio>

namespace qv {

namespace {

// The number in a one-number file of the system, or `fallback`.
unsigned ReadNumber(const char* file, unsigned fallback) {
    unsigned value = fallback;
    if (FILE* in = std::fopen(file, "re")) {
        if (std::fscanf(in, "%u", &value) != 1) value = fallback;
        std::fclose(in);
    }
    return value;
}

// Whether the map is the one line "0 0 4294967295": all ids as they are. A
// map that cannot be read (no /proc in a sandbox) is taken for a namespace's,
// in which the overflow id may stand for anybody.
bool MapsEveryIdToItself(const char* file) {
    FILE* in = std::fopen(file, "re");
    if (!in) return false;
    unsigned long inside = 1, outside = 1, count = 0;
    const bool one = std::fscanf(in, "%lu %lu %lu", &inside, &outside, &count) == 3;
    unsigned long more = 0;
    const bool another = std::fscanf(in, "%lu", &more) == 1;
    std::fclose(in);
    return one && !another && inside == 0 && outside == 0 && count == 4294967295UL;
}

}  // namespace

IdView IdView::OfThisProcess() {
    IdView view;
    view.identityUsers_ = MapsEveryIdToItself("/proc/self/uid_map");
    view.identityGroups_ = MapsEveryIdToItself("/proc/self/gid_map");
    // Where every id is itself, no id overflows: the numbers are not needed.
    if (!view.identityUsers_) view.overflowUser_ = uid_t(ReadNumber("/proc/sys/kernel/overflowuid", 65534));
    if (!view.identityGroups_) view.overflowGroup_ = gid_t(ReadNumber("/proc/sys/kernel/overflowgid", 65534));
    return view;
}

}  // namespace qv
