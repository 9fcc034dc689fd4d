// The user's ordered set of filters (the main window's `activeFilters`).
//
// The set stores the filter objects themselves: a filter got from the set or
// handed to it is the same object as the one in it. Indexes count from 0 and
// are also the rows of the filter editor's list. `Count()` is the LAST INDEX
// (-1 when empty), which callers use to select the filter just appended; use
// `Size()` for the number of filters.
//
// Filter file: {"filterDataArray": [filters], "filterDataVersion": 1}, one
// compact line. Loading validates the whole file first and then appends all
// of its filters or none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filtering/FilterData.h"

namespace qv::filtering {

// What loading a filter file did.
struct FilterFileLoadResult {
    enum class Status {
        Loaded,   // every filter of the file appended (possibly none): refresh the editor and refilter
        Empty,    // empty (or blank) text: nothing changed, nothing to refresh
        Invalid,  // not a filter file: nothing appended; tell the user kInvalidFilterFileText
    };
    Status status = Status::Empty;
    int64_t added = 0;
    std::string error;  // for the debug log when Invalid
};

// What the filter editor tells the user about a file it could not load.
inline constexpr const char* kInvalidFilterFileText =
    "The selected file is not a valid filter file. No filters were loaded.";
inline constexpr const char* kFilterFileSuggestedName = "Quorvane_Filters.qvf";

class activeFilterList {
public:
    activeFilterList() = default;
    virtual ~activeFilterList() = default;

    // Appends a new filter holding a copy of `values` (a filter of its own:
    // later changes to `values` do not reach the set).
    virtual void Add(const FilterData& values);
    // Appends the object itself; null is ignored.
    virtual void Add(const FilterDataPtr& filter);
    // Appends a filter built from its JSON object; false (nothing appended,
    // `error` set) when the value is not a valid filter object (null included).
    virtual bool Add(const FilterJson& json, std::string* error = nullptr);
    // Appends a filter for every element of a JSON array, or none at all when
    // the value is not an array or any element is not a valid filter.
    virtual bool AddAll(const FilterJson& array, std::string* error = nullptr);

    // Empties the set in place (an array got from GetAll() is empty afterwards).
    virtual void Clear();
    // Last index: number of filters less one, -1 when empty.
    virtual int64_t Count() const { return int64_t(filterDataList.size()) - 1; }
    int64_t Size() const { return int64_t(filterDataList.size()); }
    // Removes the filter at index; an index outside the set changes nothing.
    virtual void Delete(int64_t index);
    // JSON array of the filters' objects, in set order (an empty array when empty).
    virtual FilterJson Export() const;
    // The filter at index (the object itself), or null outside 0..Count().
    virtual FilterDataPtr Get(int64_t index) const;
    // The set's own array.
    virtual const std::vector<FilterDataPtr>& GetAll() const { return filterDataList; }

    // Rewrites the filter at index in place with a copy of `values`, or
    // removes it when none of the ten main criteria is on. An index outside
    // the set changes nothing.
    virtual void Update(int64_t index, const FilterData& values);
    // Stores the given object at index, or removes the filter there when the
    // object has no main criterion. False, changing nothing, for an index
    // outside the set or a null filter.
    virtual bool Update(int64_t index, const FilterDataPtr& filter);

    // ---- filter file ----
    // The whole file text: {"filterDataArray":[...],"filterDataVersion":1},
    // compact, no line break. Bytes that are not UTF-8 are written as U+FFFD.
    std::string ExportFilterFile() const;
    // Appends the filters of a filter file's text after those in the set, all
    // or none. The version member is not read.
    FilterFileLoadResult LoadFilterFile(std::string_view text);

private:
    std::vector<FilterDataPtr> filterDataList;
};

using activeFilterListPtr = std::shared_ptr<activeFilterList>;

// The main window's count of configured filters: "1 Filter Configured",
// otherwise "<n> Filters Configured" (0 included).
std::string FilterCounterText(int64_t count);

}  // namespace qv::filtering
