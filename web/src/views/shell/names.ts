// How the user card names the user.

/** `user_name` trimmed, or "You". */
export function displayName(userName: string): string {
  return userName.trim() || "You";
}

/** The first character of each blank-separated word, at most two, upper-cased. */
export function initials(name: string): string {
  const firsts = name
    .split(" ")
    .filter((w) => w !== "")
    .map((w) => Array.from(w)[0] ?? "")
    .join("");
  return Array.from(firsts).slice(0, 2).join("").toUpperCase();
}

/** "1 request", "1,204 requests": n with the locale's digit grouping. */
export function requestCount(n: number): string {
  return `${n.toLocaleString()} request${n === 1 ? "" : "s"}`;
}
