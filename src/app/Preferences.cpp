#include "app/Preferences.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/OffsetRows.h"
#include "base/AtomicFile.h"
#include "text/JsonRead.h"

namespace qv::app::PreferencesModule {

std::shared_ptr<Prefs> Preferences;

void Initialize(const std::string& appName) { Preferences = std::make_shared<Prefs>(appName); }

const nlohmann::json& Prefs::Get(const std::string& key) const {
    auto it = mPreferences.find(key);
    if (it == mPreferences.end()) throw PreferenceNotFoundException(key);
    return *it;
}

bool Prefs::GetBool(const std::string& key, bool fallback) const {
    auto it = mPreferences.find(key);
    return (it != mPreferences.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

std::string Prefs::GetString(const std::string& key, const std::string& fallback) const {
    auto it = mPreferences.find(key);
    return (it != mPreferences.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

std::string ApplicationDataFolder() {
    if (const char* d = std::getenv("QUORVANE_CONFIG_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && x[0] == '/') return x;
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config";
    return {};
}

bool Prefs::Load() {
    namespace fs = std::filesystem;
    std::string base = ApplicationDataFolder();
    if (base.empty()) return false;
    fs::path folder = fs::path(base) / mAppName;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Known before the file is tested, so that a later Save creates it.
    mPreferencesFile = (folder / (mAppName + ".pref")).string();
    if (!fs::is_regular_file(mPreferencesFile, ec)) return false;

    // A file that cannot be read, or holds anything but one JSON object,
    // leaves the store as it is: the caller then puts the defaults in place.
    std::ifstream in(mPreferencesFile, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    // Nested deeper than the limit counts as not JSON.
    std::optional<nlohmann::json> parsed = qv::text::ParseJson(ss.str());
    if (!parsed || !parsed->is_object()) return false;
    mPreferences = std::move(*parsed);
    return true;
}

bool Prefs::Save() {
    namespace fs = std::filesystem;
    if (mPreferencesFile.empty()) return false;
    fs::path file(mPreferencesFile);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);

    // The preferences are the user's own: no one else reads them.
    return qv::WriteFileWholeOrNothing(file, mPreferences.dump(4), qv::FileAccess::OwnerOnly);
}

}  // namespace qv::app::PreferencesModule

namespace qv::app::PreferencesModule {

void EnsureDefaults(Prefs& prefs) {
    // An offset stored as a whole number (an edited file) means that number:
    // it becomes the row text the preferences window shows for it, which is
    // the form every reader of the offsets takes.
    auto numberAsRow = [&](const char* key, const std::vector<std::string>& rows) {
        auto it = prefs.mPreferences.find(key);
        if (it == prefs.mPreferences.end() || !it->is_number_integer()) return;
        const std::string number =
            it->is_number_unsigned() ? std::to_string(it->get<uint64_t>()) : std::to_string(it->get<int64_t>());
        prefs.Set(key, rows[qv::app::OffsetRowIndex(rows, number)]);
    };
    numberAsRow("GMTHourOffset", qv::app::GmtHourRows());
    numberAsRow("GMTMinuteOffset", qv::app::GmtMinuteRows());
    auto fix = [&](const char* key, const nlohmann::json& def, bool (nlohmann::json::*isType)() const noexcept) {
        if (!prefs.Has(key) || !(prefs.mPreferences[key].*isType)()) prefs.Set(key, def);
    };
    fix("SortWithTimezone", true, &nlohmann::json::is_boolean);
    fix("GMTHourOffset", "00", &nlohmann::json::is_string);
    fix("GMTMinuteOffset", "00", &nlohmann::json::is_string);
    fix("RemoveDuplicateMessageInMsd", true, &nlohmann::json::is_boolean);
}

}  // namespace qv::app::PreferencesModule
