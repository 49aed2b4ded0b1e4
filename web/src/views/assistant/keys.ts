// The page's own keys: the command key (Ctrl away from macOS) with Shift+L, Shift+Enter and
// Enter, and how their hints read.

import type { KeySymbols } from "../../platform/words";

export type KeyAction = "long-shot" | "screenshot" | "answer";

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** The action of a key press, or null; `mac` picks the Command key over Ctrl. */
export function keyAction(e: KeyLike, mac: boolean): KeyAction | null {
  const cmd = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
  if (!cmd || e.altKey) return null;
  if (e.shiftKey && e.key.toLowerCase() === "l") return "long-shot";
  if (e.key === "Enter") return e.shiftKey ? "screenshot" : "answer";
  return null;
}

export interface KeyHints {
  answer: string;
  screenshot: string;
  longShot: string;
}

export function keyHints(k: KeySymbols): KeyHints {
  const chord = (...parts: string[]) => parts.join(k.join);
  return { answer: chord(k.cmd, "↵"), screenshot: chord(k.cmd, k.shift, "↵"), longShot: chord(k.cmd, k.shift, "L") };
}
