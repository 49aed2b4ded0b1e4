import { elapsed } from "./time";

export interface TranscriptLine {
  start_ms: number;
  speaker: string;
  text: string;
}

/** "[mm:ss] Speaker: text", one line per segment in the given order. */
export function transcriptText(segments: readonly TranscriptLine[]): string {
  return segments.map((s) => `[${elapsed(s.start_ms)}] ${s.speaker}: ${s.text}`).join("\n");
}
