/** Pieces of the text between runs of white space; 0 for a blank text. */
export function wordCount(text: string): number {
  const t = text.trim();
  return t === "" ? 0 : t.split(/\s+/).length;
}

/** The file name less its last extension, when that extension is not empty. */
export function titleFromFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 && dot < name.length - 1 ? name.slice(0, dot) : name;
}
