// Readers of JSON values with the reasons the command bridge reports:
// "invalid type: string \"x\", expected u64" and its kin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/result.h"

namespace lq::args {

// How a JSON value is named in a type-mismatch reason ("string \"x\"", "integer `5`", "map").
std::string describe(const json& value);
// "invalid type: <found>, expected <expected>"
std::string invalid_type(const json& value, const std::string& expected);

// Reads one value of a kind; the reason text on failure.
Result<std::string> as_text(const json& value);
Result<std::uint64_t> as_u64(const json& value, const char* expected = "u64");
Result<std::uint32_t> as_u32(const json& value);
Result<bool> as_bool(const json& value);
Result<std::vector<std::string>> as_text_list(const json& value);

}  // namespace lq::args
