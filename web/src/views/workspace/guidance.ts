// The points on keeping notes private while sharing the screen, in the words of the platform.

import type { PlatformWords } from "../../platform/words";

export function guidancePoints(w: PlatformWords): string[] {
  return [
    "In your meeting app, share a specific window or app, not your entire screen. A window you did not pick is not sent.",
    `By default Tolvik windows, including the floating assistant, appear in a full-screen share like any other window. Settings > Privacy has an option that asks ${w.os} to leave them out of shares, recordings and screenshots.`,
    `With that option on, the windows are left out. Tolvik has no ${w.dock} icon; its ${w.menuBar} icon stays visible and shows a REC mark during capture, and ${w.os} adds its own microphone indicator. Some capture tools may ignore the request, so run a test share first.`,
    `Before presenting, check your meeting app's sharing bar: it names the window or screen being shared. ${w.os} also shows a sharing indicator in the ${w.menuBar}.`,
    "With a second display, keep this workspace on the display you are not sharing.",
    `Tolvik cannot read what another app is sharing, because ${w.os} does not expose that to other apps, so it cannot confirm it for you.`,
  ];
}
