/** The form in which a document enters a prompt. */
export function documentBlock(title: string, text: string): string {
  return `<document title="${title.replaceAll('"', "'")}">\n${text}\n</document>`;
}
