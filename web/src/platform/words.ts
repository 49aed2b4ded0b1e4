// Words in the pages that name things of the desktop the app runs on. macOS gets its own
// names; every other system gets plain ones.

export interface KeySymbols {
  /** The command key, and "CmdOrCtrl" of shortcut settings. */
  cmd: string;
  shift: string;
  alt: string;
  ctrl: string;
  /** Put between the keys of a chord. */
  join: string;
}

export interface PlatformWords {
  /** The operating system's name, as in "a macOS app". */
  os: string;
  /** Whether the page runs under the window's title bar, with the window buttons over its top
   * left corner (macOS). The page then draws its own title and drag strips and leaves room for
   * the buttons. Elsewhere the window manager's frame is the one title bar: it shows the title,
   * moves the window and holds the buttons, and the page draws none of that. */
  overlayTitleBar: boolean;
  /** "this Mac" */
  thisComputer: string;
  /** "Keychain" */
  keychain: string;
  /** "System Settings" */
  systemSettings: string;
  /** "Dock" */
  dock: string;
  /** "menu bar" */
  menuBar: string;
  keys: KeySymbols;
}

const MACOS: PlatformWords = {
  os: "macOS",
  overlayTitleBar: true,
  thisComputer: "this Mac",
  keychain: "Keychain",
  systemSettings: "System Settings",
  dock: "Dock",
  menuBar: "menu bar",
  keys: { cmd: "⌘", shift: "⇧", alt: "⌥", ctrl: "⌃", join: "" },
};

const LINUX: PlatformWords = {
  os: "Linux",
  overlayTitleBar: false,
  thisComputer: "this computer",
  keychain: "keyring",
  systemSettings: "system settings",
  dock: "taskbar",
  menuBar: "system tray",
  keys: { cmd: "Ctrl", shift: "Shift", alt: "Alt", ctrl: "Ctrl", join: "+" },
};

/** The words for the `os` that `app_info` reports ("macos", "linux"). */
export function platformWords(os: string): PlatformWords {
  return os === "macos" ? MACOS : LINUX;
}
