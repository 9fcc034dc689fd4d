// The names a message to the user gives the files it speaks of.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::app {

// For each of `noted`, the name to show: the file's own name (see
// qv::ShownFileName), or, where another file of `noted` or `among` has that
// name too, the shortest tail of its path (folders and name) that no other
// of them ends in; the whole path when every tail of it is another's, or
// when the tail would reach back to a ".." (a tail that starts with one
// leads elsewhere). Tails and whole paths leave out the "." parts and
// doubled or trailing slashes of a path, which change nothing of where it
// leads. Paths given twice are one file. Control characters are escaped.
// Only the files of a
// noted file's name are looked at beyond their name, so a load of many
// files with a note costs little more than a look at each name.
std::unordered_map<std::string, std::string> NamesThatTellApart(const std::vector<std::string>& noted,
                                                                const std::vector<std::string_view>& among = {});

}  // namespace qv::app
