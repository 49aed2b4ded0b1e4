// Words in the pages that name things of the desktop the app runs on, and the few texts that
// say what that desktop does for the app (capture privacy, permission panes, system
// indicators). macOS gets its own names and texts; every other system gets plain ones that
// are true there.

export interface KeySymbols {
  /** The command key, and "CmdOrCtrl" of shortcut settings. */
  cmd: string;
  shift: string;
  alt: string;
  ctrl: string;
  /** Put between the keys of a chord. */
  join: string;
}

/** A button to one pane of the system's privacy settings (`open_privacy_settings`). */
export interface PaneButton {
  pane: string;
  label: string;
}

/** A piece of a text; `strong` pieces are shown in bold. */
export type TextPiece = string | { strong: string };

export interface PlatformTexts {
  /** The meeting copilot's "Permissions." paragraph, after that lead word. */
  permissions: string;
  /** The meeting copilot's buttons beside that paragraph. */
  copilotPanes: readonly PaneButton[];
  /** The buttons at the foot of Settings, Transcription. */
  settingsPanes: readonly PaneButton[];
  /** The Privacy switch's note: what the switch does, before the words on the app's icons. */
  privacyEffect: string;
  /** The Privacy switch's note after the words on the icons. */
  privacyCaveat: string;
  /** The description of the desktop card's "Screen sharing privacy". */
  sharingDescription: string;
  /** The explanation below that card's facts. */
  sharingAdvice: readonly TextPiece[];
  /** The Personal Workspace's points on keeping notes private while sharing. */
  guidance: readonly string[];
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
  /** "Mac", as in "your Mac". */
  computer: string;
  /** "Keychain" */
  keychain: string;
  /** "System Settings" */
  systemSettings: string;
  /** "Dock" */
  dock: string;
  /** "menu bar" */
  menuBar: string;
  /** "⌘Tab" */
  appSwitcher: string;
  /** "Activity Monitor" */
  activityMonitor: string;
  /** "Spotlight or Finder" */
  launchers: string;
  /** "Space", as in "every Space". */
  space: string;
  keys: KeySymbols;
  texts: PlatformTexts;
}

/** The label of the Privacy switch, which the texts name. */
export const PRIVACY_SWITCH = "Keep Tolvik windows out of screen sharing and recording";

const MACOS: PlatformWords = {
  os: "macOS",
  overlayTitleBar: true,
  thisComputer: "this Mac",
  computer: "Mac",
  keychain: "Keychain",
  systemSettings: "System Settings",
  dock: "Dock",
  menuBar: "menu bar",
  appSwitcher: "⌘Tab",
  activityMonitor: "Activity Monitor",
  launchers: "Spotlight or Finder",
  space: "Space",
  keys: { cmd: "⌘", shift: "⇧", alt: "⌥", ctrl: "⌃", join: "" },
  texts: {
    permissions:
      "macOS asks for Microphone access on first use. System audio needs Screen & System Audio Recording access; after granting it, quit and reopen Tolvik.",
    copilotPanes: [
      { pane: "microphone", label: "Microphone settings" },
      { pane: "screen", label: "Screen recording settings" },
    ],
    settingsPanes: [
      { pane: "microphone", label: "Microphone permission" },
      { pane: "screen", label: "System audio permission" },
    ],
    privacyEffect: "Asks macOS to leave both Tolvik windows out of screen shares, recordings and screenshots.",
    privacyCaveat:
      "Not a guarantee: some capture tools ignore this request, and it does nothing against a camera or someone beside you. Run a test share before relying on it. Follow the rules of the meeting or interview you are in.",
    sharingDescription:
      "macOS does not tell apps whether your screen is being shared, so Tolvik shows what it can see: which call app has the microphone, whether Tolvik is recording, and whether its windows are left out of shares.",
    sharingAdvice: [
      "Turn on ",
      { strong: PRIVACY_SWITCH },
      " in Settings, Privacy to leave Tolvik out of every share. A full-screen share still shows the menu bar, notifications and the mouse pointer, so share a single window when you can.",
    ],
    guidance: [
      "In your meeting app, share a specific window or app, not your entire screen. A window you did not pick is not sent.",
      "By default Tolvik windows, including the floating assistant, appear in a full-screen share like any other window. Settings > Privacy has an option that asks macOS to leave them out of shares, recordings and screenshots.",
      "With that option on, the windows are left out. Tolvik has no Dock icon; its menu bar icon stays visible and shows a REC mark during capture, and macOS adds its own microphone indicator. Some capture tools may ignore the request, so run a test share first.",
      "Before presenting, check your meeting app's sharing bar: it names the window or screen being shared. macOS also shows a sharing indicator in the menu bar.",
      "With a second display, keep this workspace on the display you are not sharing.",
      "Tolvik cannot read what another app is sharing, because macOS does not expose that to other apps, so it cannot confirm it for you.",
    ],
  },
};

// Here no app can keep its windows out of a share, nothing asks for microphone or system
// audio access (both come from the sound server), and the desktop shows no indicators of
// its own for either.
const LINUX: PlatformWords = {
  os: "Linux",
  overlayTitleBar: false,
  thisComputer: "this computer",
  computer: "computer",
  keychain: "keyring",
  systemSettings: "system settings",
  dock: "taskbar",
  menuBar: "system tray",
  appSwitcher: "Alt+Tab",
  activityMonitor: "the system monitor",
  launchers: "the app launcher",
  space: "workspace",
  keys: { cmd: "Ctrl", shift: "Shift", alt: "Alt", ctrl: "Ctrl", join: "+" },
  texts: {
    permissions:
      "Linux does not ask apps for microphone or system audio access. Tolvik records the default microphone and what the default output plays; choose both in your sound settings.",
    copilotPanes: [{ pane: "microphone", label: "Sound settings" }],
    settingsPanes: [{ pane: "microphone", label: "Sound settings" }],
    privacyEffect:
      "Linux gives apps no way to keep their windows out of screen shares, recordings and screenshots, so both Tolvik windows stay visible in them whatever this switch says.",
    privacyCaveat:
      "Share a single window rather than the whole screen, and keep Tolvik on a display you are not sharing. Follow the rules of the meeting or interview you are in.",
    sharingDescription:
      "Linux does not tell apps whether your screen is being shared, so Tolvik shows what it can see: which call app has the microphone and whether Tolvik is recording. Its windows show in shares like any other window.",
    sharingAdvice: [
      "A full-screen share shows Tolvik's windows, the system tray, notifications and the mouse pointer, so share a single window when you can.",
    ],
    guidance: [
      "In your meeting app, share a specific window or app, not your entire screen. A window you did not pick is not sent.",
      "Tolvik windows, including the floating assistant, appear in a full-screen share like any other window: Linux gives apps no way to keep their windows out of shares, recordings and screenshots.",
      "Before sharing your entire screen, hide the floating assistant with its shortcut or from the system tray menu. Tolvik's system tray icon shows a REC mark during capture.",
      "Before presenting, check your meeting app's sharing bar: it names the window or screen being shared.",
      "With a second display, keep this workspace on the display you are not sharing.",
      "Tolvik cannot read what another app is sharing, because Linux does not expose that to other apps, so it cannot confirm it for you.",
    ],
  },
};

/** The words for the `os` that `app_info` reports ("macos", "linux"). */
export function platformWords(os: string): PlatformWords {
  return os === "macos" ? MACOS : LINUX;
}
