import type { KeySymbols } from "../platform/words";

/** How a shortcut setting such as "CmdOrCtrl+Shift+Space" is shown: ⌘⇧Space, or "none". */
export function shortcutLabel(setting: string, keys: KeySymbols): string {
  if (setting.trim() === "") return "none";
  return setting
    .split("+")
    .map((token) => {
      switch (token) {
        case "CmdOrCtrl":
        case "CommandOrControl":
        case "Cmd":
        case "Command":
          return keys.cmd;
        case "Shift":
          return keys.shift;
        case "Alt":
        case "Option":
          return keys.alt;
        case "Ctrl":
        case "Control":
          return keys.ctrl;
        default:
          return token;
      }
    })
    .join(keys.join);
}
