// Verification of minisign signatures: Ed25519 over the data ("Ed", legacy) or
// over its BLAKE2b-512 digest ("ED", prehashed), and the global signature over
// the signature and its trusted comment.
#pragma once

#include <string>

#include "framework/result.h"

namespace lq {

// public_key: Base64 of the two-line public-key file. signature: Base64 of
// the four-line signature file. The data is streamed from `path`, whatever its
// size. Answers the verified trusted comment; the error names what did not
// verify.
Result<std::string> verify_minisign_file(const std::string& public_key, const std::string& signature,
                                         const std::string& path);

}  // namespace lq
