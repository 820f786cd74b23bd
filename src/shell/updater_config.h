// The updater's configuration: the definition's endpoint and key, the
// program's version and the executable it replaces. Tests and local runs
// point it at another host and key with LUMARO_UPDATE_ENDPOINT and
// LUMARO_UPDATE_PUBKEY; each override is printed at start-up.
#pragma once

#include <string>

#include "self_update/update_check.h"

namespace lq {

UpdaterConfig updater_config();
// One line per override, for standard error at start-up.
std::string describe_update_overrides();

}  // namespace lq
