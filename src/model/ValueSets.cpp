#include "model/ValueSets.h"

void StringList::Add(std::string_view text) { stringListDictionary.Add(std::string(text)); }

std::vector<std::string> StringList::GetList() const { return stringListDictionary.Items(); }
