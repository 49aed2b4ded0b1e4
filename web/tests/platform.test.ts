import { describe, expect, it } from "vitest";
import { shortcutLabel } from "../src/format";
import { platformWords } from "../src/platform/words";

describe("platform words", () => {
  it("gives the macOS names on macOS and plain ones elsewhere", () => {
    expect(platformWords("macos")).toMatchObject({
      os: "macOS",
      thisComputer: "this Mac",
      keychain: "Keychain",
      systemSettings: "System Settings",
      dock: "Dock",
      menuBar: "menu bar",
    });
    for (const os of ["linux", "freebsd"]) {
      expect(platformWords(os)).toMatchObject({
        os: "Linux",
        thisComputer: "this computer",
        keychain: "keyring",
        systemSettings: "system settings",
        dock: "taskbar",
        menuBar: "system tray",
      });
    }
  });
});

describe("shortcut label", () => {
  const mac = platformWords("macos").keys;
  const linux = platformWords("linux").keys;

  it.each([
    ["CmdOrCtrl+Shift+Space", "⌘⇧Space", "Ctrl+Shift+Space"],
    ["CommandOrControl+Shift+K", "⌘⇧K", "Ctrl+Shift+K"],
    ["Cmd+Option+J", "⌘⌥J", "Ctrl+Alt+J"],
    ["Command+Control+Q", "⌘⌃Q", "Ctrl+Ctrl+Q"],
    ["Alt+F9", "⌥F9", "Alt+F9"],
    ["Ctrl+Shift+Enter", "⌃⇧Enter", "Ctrl+Shift+Enter"],
    ["F5", "F5", "F5"],
    ["shift+x", "shiftx", "shift+x"],
    ["", "none", "none"],
    ["   ", "none", "none"],
  ])("%j shows as %s on macOS and %s on Linux", (setting, onMac, onLinux) => {
    expect(shortcutLabel(setting, mac)).toBe(onMac);
    expect(shortcutLabel(setting, linux)).toBe(onLinux);
  });
});
