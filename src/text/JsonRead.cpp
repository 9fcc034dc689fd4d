/*
 * Parses JSON text through one builder template for both nlohmann value types, so depth limit and
 * error texts stay the same.
 */
#include "text/JsonRead.h"

#include "text/JsonBuild.h"

namespace qv::text {

std::optional<nlohmann::json> ParseJson(std::string_view text, std::string* error) {
    return json_build::Parse<nlohmann::json>(text, error);
}

std::optional<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, std::string* error) {
    return json_build::Parse<nlohmann::ordered_json>(text, error);
}

}  // namespace qv::text
