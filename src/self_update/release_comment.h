// What a release's signed trusted comment says about it. We sign releases with
// "timestamp:T<TAB>file:NAME<TAB>version:V"; minisign's own default names the
// file too. A manifest may only offer a signed package under the file name
// and version the signature was made for, so an old signed build cannot be
// replayed as a newer one. Comments that name neither (older releases) pass.
#pragma once

#include <string>

#include "framework/result.h"
#include "self_update/release_manifest.h"

namespace lq {

Status check_release_comment(const std::string& trusted_comment, const AvailableUpdate& update);

}  // namespace lq
