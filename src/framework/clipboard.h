// Writing to the system clipboard.
#pragma once

#include <string>

#include "framework/result.h"

namespace lq {

void write_clipboard_text(const std::string& text);
// image: a data address of a PNG or JPEG image ("data:image/png;base64,…").
Status write_clipboard_image(const std::string& image);

}  // namespace lq
