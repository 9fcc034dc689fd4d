// The user's few settings: one JSON object kept for the whole run.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace PreferencesModule {

class PreferenceNotFoundException : public std::runtime_error {
public:
    explicit PreferenceNotFoundException(const std::string& key)
        : std::runtime_error("Preference value '" + key + "' does not exist.") {}
};

class Prefs {
public:
    explicit Prefs(std::string appName) : mAppName(std::move(appName)) {}
    virtual ~Prefs() = default;

    // Raises PreferenceNotFoundException when the key is absent.
    const nlohmann::json& Get(const std::string& key) const;
    void Set(const std::string& key, nlohmann::json value) { mPreferences[key] = std::move(value); }
    bool Has(const std::string& key) const { return mPreferences.contains(key); }
    // Boolean value of a key, or `fallback` when it is absent or not a Boolean.
    bool GetBool(const std::string& key, bool fallback) const;
    std::string GetString(const std::string& key, const std::string& fallback) const;

    // Reads the preferences file; false when it is missing or not JSON.
    virtual bool Load();
    // Writes the whole store; false when Load never ran or the write failed.
    virtual bool Save();

    std::string mAppName;
    nlohmann::json mPreferences = nlohmann::json::object();
    std::string mPreferencesFile;  // empty until Load ran
};

// The store of the run; absent until Initialize.
extern std::shared_ptr<Prefs> Preferences;
void Initialize(const std::string& appName);

}  // namespace PreferencesModule
