// Whether a transcript segment reads as a question put to the user.

const FILLER = /^(?:so|and|but|okay|ok|well|um|uh|right|now|also|then)[,\s]+/i;

const OPENERS = [
  "what", "how", "why", "when", "where", "who", "whom", "whose", "which",
  "can", "could", "would", "will", "should", "do", "does", "did",
  "is", "are", "was", "were", "have", "has",
  "tell me", "explain", "describe", "walk me through", "talk me through", "give me",
];

// An opener counts only when no ASCII word character follows it.
const OPENER = new RegExp(`^(?:${OPENERS.join("|")})(?![A-Za-z0-9_])`, "i");

/** The part after the last sentence end that is followed by white space, trimmed. */
function lastSentence(t: string): string {
  let start = 0;
  for (const m of t.matchAll(/[.!?]\s+/g)) start = (m.index ?? 0) + m[0].length;
  return t.slice(start).trim();
}

export function isQuestion(text: string): boolean {
  const t = text.trim();
  if (t === "" || t.split(/\s+/).length < 3) return false;
  if (t.endsWith("?")) return true;
  let rest = lastSentence(t);
  for (let m = FILLER.exec(rest); m; m = FILLER.exec(rest)) rest = rest.slice(m[0].length);
  return OPENER.test(rest);
}
