#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "screen_capture/shortcut_chord.h"

namespace lq {

namespace {

constexpr std::uint16_t kShift = kShiftModifier, kControl = kControlModifier, kAlt = kAltModifier,
                        kSuper = kSuperModifier;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

const std::map<std::string, std::uint16_t>& modifier_names() {
  static const std::map<std::string, std::uint16_t> names = {
      {"commandorcontrol", kControl}, {"cmdorctrl", kControl}, {"cmdorcontrol", kControl},
      {"commandorctrl", kControl},    {"control", kControl},   {"ctrl", kControl},
      {"alt", kAlt},                  {"option", kAlt},        {"shift", kShift},
      {"super", kSuper},              {"meta", kSuper},        {"command", kSuper},
      {"cmd", kSuper},
  };
  return names;
}

const std::map<std::string, std::uint32_t>& key_names() {
  static const std::map<std::string, std::uint32_t> names = [] {
    std::map<std::string, std::uint32_t> n = {
        {"space", XK_space},        {"enter", XK_Return},     {"return", XK_Return},
        {"tab", XK_Tab},            {"escape", XK_Escape},    {"esc", XK_Escape},
        {"backspace", XK_BackSpace}, {"delete", XK_Delete},   {"insert", XK_Insert},
        {"home", XK_Home},          {"end", XK_End},          {"pageup", XK_Page_Up},
        {"pagedown", XK_Page_Down}, {"up", XK_Up},            {"down", XK_Down},
        {"left", XK_Left},          {"right", XK_Right},      {"arrowup", XK_Up},
        {"arrowdown", XK_Down},     {"arrowleft", XK_Left},   {"arrowright", XK_Right},
        {"printscreen", XK_Print},  {"plus", XK_plus},        {"minus", XK_minus},
        {"comma", XK_comma},        {"period", XK_period},    {"slash", XK_slash},
        {"backslash", XK_backslash}, {"semicolon", XK_semicolon}, {"quote", XK_apostrophe},
        {"backquote", XK_grave},    {"bracketleft", XK_bracketleft}, {"bracketright", XK_bracketright},
        {"equal", XK_equal},
    };
    for (int i = 1; i <= 24; ++i) n["f" + std::to_string(i)] = XK_F1 + static_cast<std::uint32_t>(i - 1);
    for (char c = 'a'; c <= 'z'; ++c) {
      n[std::string(1, c)] = XK_a + static_cast<std::uint32_t>(c - 'a');
      n["key" + std::string(1, c)] = XK_a + static_cast<std::uint32_t>(c - 'a');
    }
    for (char c = '0'; c <= '9'; ++c) {
      n[std::string(1, c)] = XK_0 + static_cast<std::uint32_t>(c - '0');
      n["digit" + std::string(1, c)] = XK_0 + static_cast<std::uint32_t>(c - '0');
    }
    return n;
  }();
  return names;
}

}  // namespace

Result<Shortcut> parse_shortcut(const std::string& chord) {
  Shortcut s;
  bool have_key = false;
  std::size_t start = 0;
  while (start <= chord.size()) {
    std::size_t plus = chord.find('+', start);
    std::string token = chord.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    start = plus == std::string::npos ? chord.size() + 1 : plus + 1;
    std::string name = lower(token);
    if (name.empty()) return Err("empty part in the shortcut");
    if (auto m = modifier_names().find(name); m != modifier_names().end()) {
      if (have_key) return Err("modifier " + token + " after the key");
      s.modifiers |= m->second;
      continue;
    }
    auto k = key_names().find(name);
    if (k == key_names().end()) return Err("unknown key " + token);
    if (have_key) return Err("more than one key: " + token);
    s.keysym = k->second;
    have_key = true;
  }
  if (!have_key) return Err("no key after the modifiers");
  return s;
}

}  // namespace lq
