// The names a message to the user gives the files it speaks of.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace qv::app {

// For each path, the name to show: the file's own name, or, where another of
// `paths` has that name too, the shortest tail of its path (folders and
// name) that no other path ends in; the whole path as given when every tail
// of it is another's. Paths named twice are one file.
std::unordered_map<std::string, std::string> NamesThatTellApart(const std::vector<std::string>& paths);

}  // namespace qv::app
