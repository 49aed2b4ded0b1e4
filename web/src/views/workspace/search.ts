export interface NoteData {
  title: string;
  body: string;
  kind: string;
}

/** The notes whose title, a line break and the body contain the trimmed search, in any case. */
export function searchNotes<T extends { data: Partial<NoteData> }>(notes: readonly T[], search: string): readonly T[] {
  const q = search.trim().toLowerCase();
  if (q === "") return notes;
  return notes.filter((n) => `${n.data?.title ?? ""}\n${n.data?.body ?? ""}`.toLowerCase().includes(q));
}
