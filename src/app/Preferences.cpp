#include "app/Preferences.h"

namespace PreferencesModule {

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

// Loading and saving the file are completed with the application core.
bool Prefs::Load() { return false; }
bool Prefs::Save() { return false; }

}  // namespace PreferencesModule
