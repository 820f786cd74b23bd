#include "screen_capture/hotkey_file.h"

#include <fstream>
#include <sstream>

#include "data_folder/data_folder.h"
#include "framework/text.h"

namespace lq {

std::string clean_hotkey_text(const std::string& content) {
  auto chord = text::trim(text::strip_leading_boms(content));
  return chord.empty() ? std::string(kDefaultHotkey) : std::string(chord);
}

std::string load_sidekick_hotkey() {
  std::ifstream in(data_dir_file("sidekick-hotkey.txt"), std::ios::binary);
  if (!in) return kDefaultHotkey;
  std::ostringstream content;
  content << in.rdbuf();
  return clean_hotkey_text(content.str());
}

}  // namespace lq
