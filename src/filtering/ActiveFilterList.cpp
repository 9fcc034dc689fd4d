/*
 * Keeps an ordered set of filters behind shared pointers and moves it to and from the JSON filter
 * file. Filters given as values or JSON become new objects first; pointers go in as they are. No
 * null gets into the set, because Add skips one and the pointer form of Update refuses one, so
 * Export and the in-place Update dereference without a check. LoadFilterFile parses the text and
 * hands the array to AddAll, which builds the whole batch before it touches the set.
 */
#include "filtering/ActiveFilterList.h"

#include <optional>

#include "text/JsonRead.h"
#include "text/Text.h"

namespace qv::filtering {

void activeFilterList::Add(const FilterData& values) { filterDataList.push_back(std::make_shared<FilterData>(values)); }

void activeFilterList::Add(const FilterDataPtr& filter) {
    if (filter) filterDataList.push_back(filter);
}

bool activeFilterList::Add(const FilterJson& json, std::string* error) {
    // A null stands for no filter at all here, not for an empty one.
    if (json.is_null()) {
        if (error) *error = "a filter is not a JSON object";
        return false;
    }
    auto f = FilterData::FromJson(json, error);
    if (!f) return false;
    filterDataList.push_back(std::move(f));
    return true;
}

bool activeFilterList::AddAll(const FilterJson& array, std::string* error) {
    if (!array.is_array()) {
        if (error) *error = "the filters are not a JSON array";
        return false;
    }
    // Validate everything before appending anything: a faulty element must not
    // leave half a file in the set.
    std::vector<FilterDataPtr> built;
    built.reserve(array.size());
    for (size_t i = 0; i < array.size(); ++i) {
        // Preset for a null element, which never reaches FromJson. The position reported below
        // counts from 1, so a null in array[0] gives "filter 1: a filter is not a JSON object".
        std::string why = "a filter is not a JSON object";
        auto f = array[i].is_null() ? nullptr : FilterData::FromJson(array[i], &why);
        if (!f) {
            if (error) *error = "filter " + std::to_string(i + 1) + ": " + why;
            return false;
        }
        built.push_back(std::move(f));
    }
    filterDataList.insert(filterDataList.end(), built.begin(), built.end());
    return true;
}

void activeFilterList::Clear() { filterDataList.clear(); }

std::string FilterCounterText(int64_t count) {
    return std::to_string(count) + (count == 1 ? " Filter Configured" : " Filters Configured");
}

// Count() is the last index, hence > and not >= in the bound: with three filters it is 2 and index
// 3 is refused, and on an empty set it is -1, so 0 is refused too. Filters after the removed one
// move down a row.
void activeFilterList::Delete(int64_t index) {
    if (index < 0 || index > Count()) return;
    filterDataList.erase(filterDataList.begin() + index);
}

FilterJson activeFilterList::Export() const {
    FilterJson out = FilterJson::array();
    for (const auto& f : filterDataList) out.push_back(f->Export());
    return out;
}

FilterDataPtr activeFilterList::Get(int64_t index) const {
    if (index < 0 || index > Count()) return nullptr;
    return filterDataList[size_t(index)];
}

void activeFilterList::Update(int64_t index, const FilterData& values) {
    if (index < 0 || index > Count()) return;
    if (!values.HasMainCriterion()) {
        Delete(index);
        return;
    }
    // In place: whoever holds the filter sees the new values.
    *filterDataList[size_t(index)] = values;
}

// Swaps the pointer, unlike the overload above: code still holding the former object keeps its old
// values. True also covers a removal, so afterwards the index may name another filter or none.
bool activeFilterList::Update(int64_t index, const FilterDataPtr& filter) {
    if (index < 0 || index > Count() || !filter) return false;
    if (!filter->HasMainCriterion()) {
        Delete(index);
        return true;
    }
    filterDataList[size_t(index)] = filter;
    return true;
}

std::string activeFilterList::ExportFilterFile() const {
    FilterJson file = FilterJson::object();
    file["filterDataArray"] = Export();
    file["filterDataVersion"] = 1;
    // Filter texts come from traces and may hold bytes that are not UTF-8;
    // replacing them keeps the writer from failing.
    return file.dump(-1, ' ', false, FilterJson::error_handler_t::replace);
}

FilterFileLoadResult activeFilterList::LoadFilterFile(std::string_view text) {
    FilterFileLoadResult result;
    if (qv::text::Trim(text).empty()) return result;  // Empty
    // Set ahead of the checks so that the early returns below report Invalid; only the end of the
    // method turns it into Loaded.
    result.status = FilterFileLoadResult::Status::Invalid;
    // Nested deeper than the limit counts as not JSON.
    std::string parseError;
    std::optional<FilterJson> parsed = qv::text::ParseOrderedJson(text, &parseError);
    if (!parsed) {
        result.error = "not JSON: " + parseError;
        return result;
    }
    const FilterJson& file = *parsed;
    if (!file.is_object()) {
        result.error = "the file is not a JSON object";
        return result;
    }
    auto it = file.find("filterDataArray");
    if (it == file.end()) {
        result.error = "the file has no \"filterDataArray\"";
        return result;
    }
    // The number added is measured as growth: 2 filters before and 3 in the file give 5 - 2 = 3.
    // An empty array loads with 0.
    const int64_t before = Size();
    if (!AddAll(*it, &result.error)) return result;
    result.status = FilterFileLoadResult::Status::Loaded;
    result.added = Size() - before;
    return result;
}

}  // namespace qv::filtering
