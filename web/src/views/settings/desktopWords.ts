// The desktop card's words for the system it runs on, beyond the shared platform words.

import type { PlatformWords } from "../../platform/words";

export interface DesktopWords {
  /** "Mac", as in "your Mac". */
  computer: string;
  /** "⌘Tab" */
  appSwitcher: string;
  /** "Activity Monitor" */
  activityMonitor: string;
  /** "Spotlight or Finder" */
  launchers: string;
  /** "Space", as in "every Space". */
  space: string;
}

export function desktopWords(w: PlatformWords): DesktopWords {
  if (w.os === "macOS") {
    return {
      computer: "Mac",
      appSwitcher: `${w.keys.cmd}Tab`,
      activityMonitor: "Activity Monitor",
      launchers: "Spotlight or Finder",
      space: "Space",
    };
  }
  return {
    computer: "computer",
    appSwitcher: `${w.keys.alt}${w.keys.join}Tab`,
    activityMonitor: "the system monitor",
    launchers: "the app launcher",
    space: "workspace",
  };
}

export const capitalise = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
