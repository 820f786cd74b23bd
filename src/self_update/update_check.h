// The release check and installation shared by the tray's Update and the
// interface's updater facility, and the tray's question-and-answer flow.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/result.h"
#include "self_update/package_install.h"
#include "self_update/release_manifest.h"

namespace lq {

struct UpdaterConfig {
  std::string endpoint;         // the update host's latest.json
  std::string public_key;       // Base64 of the minisign public-key file
  std::string current_version;  // the running program's
  std::string target;           // the executable an installation replaces
  std::chrono::milliseconds request_timeout{60000};
  std::uint64_t package_limit = kPackageSizeLimit;
  bool allow_loopback_http = false;  // only while a loopback update host stands in
};

// None when the host answers 204 or offers no newer version.
Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterConfig& config);

// Downloads (with an idle time-out, so a slow but moving download goes on),
// verifies and replaces the target.
Status install_available_update(const UpdaterConfig& config, const AvailableUpdate& update);

// The flow's questions and answers; the tray shows them as message dialogs.
class UpdateDialogs {
 public:
  virtual ~UpdateDialogs() = default;
  virtual void tell(const std::string& text) = 0;
  // True when the user chose the confirming button.
  virtual bool ask(const std::string& text, const std::string& confirm, const std::string& cancel) = 0;
};

enum class CheckOutcome { finished, installed };

// Check, ask, install. The caller restarts after `installed` and shows
// update_failure_text for an error.
Result<CheckOutcome> run_update_check(const UpdaterConfig& config, UpdateDialogs& dialogs);

std::string update_failure_text(const std::string& error);

}  // namespace lq
