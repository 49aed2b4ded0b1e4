export { dateLabel, dateTimeLabel, duration, elapsed, uptime } from "./time";
export { transcriptText, type TranscriptLine } from "./transcript";
export { shortcutLabel } from "./shortcut";
export { meterWidth } from "./meter";
export { CUT_OFF, NO_STRUCTURED_DATA, extractJson } from "./extractJson";
