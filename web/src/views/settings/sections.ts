// The sections of the settings view, and the section the tray asked for before the view
// could take it.

export const SECTIONS = [
  { id: "provider", label: "AI provider" },
  { id: "transcription", label: "Transcription" },
  { id: "meetings", label: "Meetings" },
  { id: "privacy", label: "Privacy" },
  { id: "desktop", label: "Desktop" },
  { id: "general", label: "General" },
  { id: "data", label: "Data and usage" },
  { id: "about", label: "About and help" },
] as const;

export type SectionId = (typeof SECTIONS)[number]["id"];

/** The page-internal event that tells a shown settings view to take the pending section. */
export const SECTION_EVENT = "tv-settings-section";

export function isSectionId(id: unknown): id is SectionId {
  return SECTIONS.some((s) => s.id === id);
}

let pending: SectionId | null = null;

/** A "settings:section" payload: a known id becomes pending and the view is told. */
export function offerSection(id: unknown, target: EventTarget = window): void {
  if (!isSectionId(id)) return;
  pending = id;
  target.dispatchEvent(new Event(SECTION_EVENT));
}

/** The pending section, cleared. */
export function takePendingSection(): SectionId | null {
  const id = pending;
  pending = null;
  return id;
}
