export interface NotesAction {
  label: string;
  instruction: string;
}

/** In the order the workspace offers them. */
export const NOTES_ACTIONS: readonly NotesAction[] = [
  {
    label: "Summarize",
    instruction: "Summarize these notes: the key points first, then anything that needs follow-up.",
  },
  {
    label: "Structure",
    instruction:
      "Rewrite these notes as clean structured notes with headings and bullets. Keep every fact; do not add new ones.",
  },
  {
    label: "Explain",
    instruction: "Explain the concepts mentioned in these notes, with a short practical example for each.",
  },
  {
    label: "Quiz me",
    instruction:
      "Write five interview-style questions that test understanding of these notes, each followed by a model answer.",
  },
];
