// The rows of the preferences' two offset pop-ups, and the row a stored
// offset text shows as. The store puts its defaults in these rows' form and
// the window reads them back in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::app {

// "-12" .. "00" .. "+12" (25 rows) and "00", "15", "30", "45".
const std::vector<std::string>& GmtHourRows();
const std::vector<std::string>& GmtMinuteRows();
// Row of `rows` whose text is `text`; else the row of the same number ("5"
// and "05" give "+05"); else the row "00".
size_t OffsetRowIndex(const std::vector<std::string>& rows, std::string_view text);

}  // namespace qv::app
