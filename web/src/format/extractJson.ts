// Cuts the JSON value that an AI reply was asked to contain out of the text around it (an
// introduction, a code fence).

export const NO_STRUCTURED_DATA = "The AI reply did not contain structured data. Try again.";
export const CUT_OFF = "The AI reply was cut off. Try again.";

/** The first JSON object or array of the text, parsed; throws an Error with the user's text. */
export function extractJson<T = unknown>(text: string): T {
  const object = text.indexOf("{");
  const array = text.indexOf("[");
  const start = object < 0 ? array : array < 0 ? object : Math.min(object, array);
  if (start < 0) throw new Error(NO_STRUCTURED_DATA);
  const open = text[start];
  const close = open === "{" ? "}" : "]";
  let depth = 0;
  let inString = false;
  for (let i = start; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') {
      inString = true;
    } else if (c === open) {
      depth++;
    } else if (c === close) {
      depth--;
      if (depth === 0) return JSON.parse(text.slice(start, i + 1)) as T;
    }
  }
  throw new Error(CUT_OFF);
}
