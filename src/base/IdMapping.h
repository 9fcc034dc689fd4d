// Which owners and groups this process can tell apart. In a user namespace
// (`unshare -r`, a rootless container) every user and group the namespace
// does not map shows as one overflow id: a file of any outsider looks like a
// file of any other, and like a folder of root's. Such an id names nobody in
// particular, so it is nobody's: not the writer's, not a folder owner's, and
// two of them are not the same group.
#pragma once

#include <sys/types.h>

namespace qv {

class IdView {
public:
    // Reads the process's maps and the system's overflow ids now: a process
    // that enters a namespace later (a child after fork) reads them anew.
    static IdView OfThisProcess();

    // Whether `a` and `b` are the same user (group) as far as this process
    // can tell: equal, and neither an id the namespace does not map.
    bool SameUser(uid_t a, uid_t b) const { return a == b && !UnmappedUser(a); }
    bool SameGroup(gid_t a, gid_t b) const { return a == b && !UnmappedGroup(a); }
    bool UnmappedUser(uid_t id) const { return !identityUsers_ && id == overflowUser_; }
    bool UnmappedGroup(gid_t id) const { return !identityGroups_ && id == overflowGroup_; }

private:
    uid_t overflowUser_ = 65534;
    gid_t overflowGroup_ = 65534;
    // The whole id range maps to itself (the system's first namespace):
    // every id shown is the one on disk, the overflow id a real user's.
    bool identityUsers_ = false;
    bool identityGroups_ = false;
};

}  // namespace qv
