export { COPIED_MS, CopyButton, type CopyButtonProps } from "./CopyButton";
export { ErrorNotice } from "./ErrorNotice";
export { LevelMeter } from "./LevelMeter";
export { PermissionButtons } from "./PermissionButtons";
