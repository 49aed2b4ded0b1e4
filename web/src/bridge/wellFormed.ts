// The core reads every message as strict UTF-8 JSON, where a lone UTF-16 surrogate has no
// encoding. Strings leave the page with such code units replaced by U+FFFD.

const REPLACEMENT = "\uFFFD";

export function wellFormedText(s: string): string {
  let out = "";
  let from = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0xd800 || c > 0xdfff) continue;
    if (c <= 0xdbff && i + 1 < s.length) {
      const d = s.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        i++;
        continue;
      }
    }
    out += s.slice(from, i) + REPLACEMENT;
    from = i + 1;
  }
  return from === 0 ? s : out + s.slice(from);
}

/** A copy of a JSON-bound value whose strings (object keys included) are well-formed. */
export function wellFormedValue(value: unknown): unknown {
  if (typeof value === "string") return wellFormedText(value);
  if (value === null || typeof value !== "object") return value;
  const withJson = value as { toJSON?: () => unknown };
  if (typeof withJson.toJSON === "function") return wellFormedValue(withJson.toJSON());
  if (Array.isArray(value)) return value.map(wellFormedValue);
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value)) out[wellFormedText(k)] = wellFormedValue(v);
  return out;
}
