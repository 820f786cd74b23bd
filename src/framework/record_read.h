// Reading the fields of a record a page passes in (window options, dialog
// options, sizes): a missing or null field leaves the default in place, a
// field of the wrong type is an error naming it.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq::fields {

Status expect_object(const json& value);

Status read(const json& record, const char* key, bool& out);
Status read(const json& record, const char* key, int& out);
Status read(const json& record, const char* key, double& out);
Status read(const json& record, const char* key, std::string& out);
Status read(const json& record, const char* key, std::optional<int>& out);
Status read(const json& record, const char* key, std::optional<std::string>& out);
Status read(const json& record, const char* key, std::vector<std::string>& out);

// A field that must be present.
Status require(const json& record, const char* key);

// The first failure of several reads, or success.
Status first_error(std::initializer_list<Status> results);

}  // namespace lq::fields
