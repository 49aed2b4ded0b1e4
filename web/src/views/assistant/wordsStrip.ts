// The last words heard: up to nine words of the latest segment in chips of three.

import type { StoreSegment } from "../../stores/capture";

export function lastWordChips(text: string): string[] {
  const words = text.split(/\s+/).filter((w) => w !== "").slice(-9);
  const chips: string[] = [];
  for (let i = 0; i < words.length; i += 3) chips.push(words.slice(i, i + 3).join(" "));
  return chips;
}

export function stripSpeaker(segments: readonly StoreSegment[]): string {
  return segments[segments.length - 1]?.speaker ?? "Listening";
}
