// The views of the main window and the navigation that reaches them.

import type { IconName } from "./icons";

export type ViewId =
  | "dashboard"
  | "meeting"
  | "interview"
  | "documents"
  | "workspace"
  | "meetings"
  | "interviews"
  | "conversations"
  | "settings";

export interface NavItem {
  view: ViewId;
  label: string;
  icon: IconName;
}

export interface NavGroup {
  label: string;
  items: NavItem[];
}

export const NAV_GROUPS: readonly NavGroup[] = [
  {
    label: "Assistant",
    items: [
      { view: "dashboard", label: "Sessions", icon: "clock" },
      { view: "meeting", label: "Meeting Copilot", icon: "mic" },
      { view: "interview", label: "Interview Coach", icon: "coach" },
    ],
  },
  {
    label: "Library",
    items: [
      { view: "documents", label: "Documents", icon: "notes" },
      { view: "workspace", label: "Personal Workspace", icon: "star" },
      { view: "meetings", label: "Meeting History", icon: "home" },
      { view: "interviews", label: "Interview History", icon: "chart" },
      { view: "conversations", label: "AI Conversations", icon: "chat" },
    ],
  },
];

export const SETTINGS_ITEM: NavItem = { view: "settings", label: "Settings", icon: "gear" };

const VIEW_IDS = new Set<string>([...NAV_GROUPS.flatMap((g) => g.items.map((i) => i.view)), SETTINGS_ITEM.view]);

export function isViewId(id: unknown): id is ViewId {
  return typeof id === "string" && VIEW_IDS.has(id);
}

export type Navigate = (view: ViewId, arg?: string) => void;
