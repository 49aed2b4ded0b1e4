/*
 * Feeds a table of shortcut texts to parse_accel and compares either the modifier mask and key
 * symbol or the exact error text. Modifier names match in either letter case and spaces around the
 * parts are ignored. Letters come out in lower case with Shift kept in the mask, so "Ctrl+Shift+K"
 * gives ctrl | shift and 'k'.
 */
#include <gtest/gtest.h>

#include "desktop/shortcuts.hpp"

// X11 values, spelled out so the test does not need the X headers.
constexpr unsigned shift = 1u << 0, ctrl = 1u << 2, alt = 1u << 3, super = 1u << 6;

TEST(ShortcutText, ParsesModifiersAndKeysAndNamesWhatIsWrong) {
  // A row with an `error` is a refusal, and its two numbers are not compared. A null `error` means
  // the text has to parse.
  struct Case {
    const char* text;
    unsigned modifiers;
    unsigned long keysym;  // 0: refused
    const char* error;
  } cases[] = {
      {"CmdOrCtrl+Shift+Space", ctrl | shift, 0x20, nullptr},
      {"cmdorctrl+shift+k", ctrl | shift, 'k', nullptr},
      {"Ctrl+Shift+K", ctrl | shift, 'k', nullptr},
      {"Alt+F12", alt, 0xffc9, nullptr},
      {"Super+,", super, ',', nullptr},
      {" Ctrl + Plus ", ctrl, '+', nullptr},
      {"Control+Option+7", ctrl | alt, '7', nullptr},
      {"", 0, 0, "the shortcut is empty"},
      {"   ", 0, 0, "the shortcut is empty"},
      {"Ctrl+Shift", 0, 0, "the shortcut has no key after \"Shift\""},
      {"Ctrl+", 0, 0, "the shortcut has no key"},
      {"Hyper+K", 0, 0, "unknown modifier \"Hyper\""},
      {"Ctrl+Banana", 0, 0, "unknown key \"Banana\""},
      {"Ctrl+F25", 0, 0, "unknown key \"F25\""},
  };
  for (const auto& c : cases) {
    auto a = desktop::parse_accel(c.text);
    if (c.error) {
      ASSERT_FALSE(a) << c.text;
      EXPECT_EQ(a.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(a) << c.text << ": " << a.error();
      EXPECT_EQ(a->modifiers, c.modifiers) << c.text;
      EXPECT_EQ(a->keysym, c.keysym) << c.text;
    }
  }
  // Two spellings of one combination are the same shortcut.
  EXPECT_EQ(*desktop::parse_accel("CmdOrCtrl+Shift+K"), *desktop::parse_accel("Shift+Control+k"));
}
