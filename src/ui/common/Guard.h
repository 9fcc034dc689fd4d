// Every Qt handler runs its work through Guarded(): an exception never leaves
// a handler; it becomes a debug-log row and, where the user's action failed,
// a message box with one fixed text.
#pragma once

#include <functional>
#include <string>

namespace qv::ui {

inline constexpr const char* kActionFailedText =
    "The action could not be completed. The debug log (Help > Show Debug Log) has the details.";

// Runs `work`; on an exception writes "<where>: <what>" to the debug log and,
// when `userAction` is true, shows kActionFailedText. Returns false after a failure.
bool Guarded(const char* where, const std::function<void()>& work, bool userAction = true);

}  // namespace qv::ui
