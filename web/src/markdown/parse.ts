// The small Markdown subset of AI answers: fenced code, headings, flat lists, paragraphs,
// and inline code and bold. Anything else stays the text it is.

export type Span =
  | { kind: "text"; text: string }
  | { kind: "code"; text: string }
  | { kind: "strong"; text: string };

export type Block =
  | { kind: "code"; label: string; code: string }
  | { kind: "heading"; level: 3 | 4; spans: Span[] }
  | { kind: "list"; ordered: boolean; items: Span[][] }
  | { kind: "paragraph"; spans: Span[] };

const FENCE = /^\s*```/;
const HEADING = /^(#{1,4})\s+([\s\S]*)$/;
const UNORDERED = /^[ \t]*[-*]\s+([\s\S]*)$/;
const ORDERED = /^[ \t]*\d+[.)]\s+([\s\S]*)$/;
const INLINE = /(`[^`]+`|\*\*[^*]+\*\*)/;

export function parseInline(text: string): Span[] {
  const spans: Span[] = [];
  // With one capturing group, split puts every match at an odd index.
  text.split(INLINE).forEach((part, i) => {
    if (part === "") return;
    if (i % 2 === 0) spans.push({ kind: "text", text: part });
    else if (part.startsWith("`")) spans.push({ kind: "code", text: part.slice(1, -1) });
    else spans.push({ kind: "strong", text: part.slice(2, -2) });
  });
  return spans;
}

function listItem(line: string): { ordered: boolean; text: string } | null {
  const u = UNORDERED.exec(line);
  if (u) return { ordered: false, text: u[1] ?? "" };
  const o = ORDERED.exec(line);
  if (o) return { ordered: true, text: o[1] ?? "" };
  return null;
}

const isBlank = (line: string) => line.trim() === "";

function startsBlock(line: string): boolean {
  return FENCE.test(line) || HEADING.test(line) || listItem(line) !== null;
}

export function parseMarkdown(text: string): Block[] {
  const lines = text.split("\n");
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i] ?? "";

    if (FENCE.test(line)) {
      const label = line.trimStart().slice(3).trim().split(/\s+/)[0] || "Code";
      const code: string[] = [];
      i++;
      while (i < lines.length && !FENCE.test(lines[i] ?? "")) code.push(lines[i++] ?? "");
      i++; // the closing fence, when there is one
      blocks.push({ kind: "code", label, code: code.join("\n") });
      continue;
    }

    const heading = HEADING.exec(line);
    if (heading) {
      const level = (heading[1] ?? "").length <= 2 ? 3 : 4;
      blocks.push({ kind: "heading", level, spans: parseInline((heading[2] ?? "").trim()) });
      i++;
      continue;
    }

    const first = listItem(line);
    if (first) {
      const items: Span[][] = [];
      let item: ReturnType<typeof listItem> = first;
      while (item && item.ordered === first.ordered) {
        items.push(parseInline(item.text));
        i++;
        item = i < lines.length ? listItem(lines[i] ?? "") : null;
      }
      blocks.push({ kind: "list", ordered: first.ordered, items });
      continue;
    }

    if (isBlank(line)) {
      i++;
      continue;
    }

    const joined: string[] = [line.trim()];
    i++;
    while (i < lines.length && !isBlank(lines[i] ?? "") && !startsBlock(lines[i] ?? "")) {
      joined.push((lines[i] ?? "").trim());
      i++;
    }
    blocks.push({ kind: "paragraph", spans: parseInline(joined.join(" ")) });
  }
  return blocks;
}
