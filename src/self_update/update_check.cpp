#include "self_update/update_check.h"

#include "self_update/update_http.h"

namespace lq {

namespace {

constexpr std::uint64_t kManifestSizeLimit = 1024 * 1024;

}  // namespace

Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterConfig& config) {
  std::string body;
  const HttpLimits limits{config.request_timeout, config.request_timeout, kManifestSizeLimit,
                          config.allow_loopback_http};
  auto head = http_get(config.endpoint, "application/json", limits, [&](const char* data, std::size_t size) {
    body.append(data, size);
    return ok_status();
  });
  if (!head) return Err(head.error());
  if (head->status == 204) return std::optional<AvailableUpdate>();
  if (!head->success()) return Err("Could not fetch a valid release JSON from the remote");
  auto update = parse_release_manifest(body);
  if (!update) return Err(update.error());
  auto newer = is_newer_version(update->version, config.current_version);
  if (!newer) return Err(newer.error());
  if (!*newer) return std::optional<AvailableUpdate>();
  return std::optional<AvailableUpdate>(std::move(*update));
}

Status install_available_update(const UpdaterConfig& config, const AvailableUpdate& update) {
  return install_update(update, {config.public_key, config.target, {config.request_timeout, {}, config.package_limit, config.allow_loopback_http}});
}

Result<CheckOutcome> run_update_check(const UpdaterConfig& config, UpdateDialogs& dialogs) {
  auto update = check_for_update(config);
  if (!update) return Err(update.error());
  if (!*update) {
    dialogs.tell("Lumaro Quarn is up to date.");
    return CheckOutcome::finished;
  }
  const std::string question = "Version " + (*update)->version +
                               " is available. Install it now? Lumaro Quarn will close and restart. Save any "
                               "unfinished work first.";
  if (!dialogs.ask(question, "Install update", "Cancel")) return CheckOutcome::finished;
  if (auto installed = install_available_update(config, **update); !installed) return Err(installed.error());
  return CheckOutcome::installed;
}

std::string update_failure_text(const std::string& error) {
  return "Update failed: " + error + "\nYou can try Update again.";
}

}  // namespace lq
