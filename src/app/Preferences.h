// The user's few settings: one JSON object kept for the whole run.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::app::PreferencesModule {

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

    // Reads the preferences file; false when it is missing, unreadable or not
    // one JSON object (the store then keeps what it holds).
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
// The user's application-data folder: $QUORVANE_CONFIG_DIR when set (tests),
// else $XDG_CONFIG_HOME, else ~/.config; empty when none can be found.
std::string ApplicationDataFolder();
// Puts the default of each of the four keys in memory where it is missing or
// of the wrong type; an offset stored as a whole number becomes the row text
// the preferences window shows for it (5 gives "+05"). Nothing is saved.
void EnsureDefaults(Prefs& prefs);

}  // namespace qv::app::PreferencesModule
