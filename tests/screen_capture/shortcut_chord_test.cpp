#include "screen_capture/shortcut_chord.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(ShortcutChord, ReadsModifiersAndOneKeyInAnyCase) {
  auto chord = parse_shortcut("CommandOrControl+Alt+Shift+F9");
  ASSERT_TRUE(chord) << chord.error();
  EXPECT_EQ(*chord, (Shortcut{kControlModifier | kAltModifier | kShiftModifier, XK_F9}));
  EXPECT_EQ(*parse_shortcut("super+keyQ"), (Shortcut{kSuperModifier, XK_q}));
  EXPECT_EQ(*parse_shortcut("CTRL+digit7"), (Shortcut{kControlModifier, XK_7}));
}

TEST(ShortcutChord, NamesWhatItDoesNotUnderstand) {
  struct Case {
    const char* chord;
    const char* error;
  };
  for (const Case& c : {Case{"Alt+", "empty part in the shortcut"}, Case{"F9+Alt", "modifier Alt after the key"},
                        Case{"Ctrl+Q+W", "more than one key: W"}, Case{"Hyper+X", "unknown key Hyper"},
                        Case{"Ctrl+Shift", "no key after the modifiers"}}) {
    auto chord = parse_shortcut(c.chord);
    ASSERT_FALSE(chord) << c.chord;
    EXPECT_EQ(chord.error(), c.error) << c.chord;
  }
}

}  // namespace
}  // namespace lq
