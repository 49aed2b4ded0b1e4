// How times, durations and dates are written in the pages.

const pad2 = (n: number) => String(n).padStart(2, "0");

/** 1:02:03 from an hour on, else 05:07; negative input gives 00:00. */
export function elapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(sec)}` : `${pad2(m)}:${pad2(sec)}`;
}

/** 1h 02m or 03m 05s between two Unix times; "—" while there is no end. */
export function duration(start: number, end?: number | null): string {
  if (!end) return "—";
  const parts = elapsed(end - start).split(":");
  if (parts.length === 3) return `${parts[0]}h ${parts[1]}m`;
  return `${parts[0]}m ${parts[1]}s`;
}

/** 2 h 5 min, 5 min or 42 s. */
export function uptime(secs: number): string {
  const h = Math.floor(secs / 3600);
  const m = Math.floor((secs % 3600) / 60);
  if (h > 0) return `${h} h ${m} min`;
  if (m > 0) return `${m} min`;
  return `${secs} s`;
}

/** Local short date and time, as in "Mar 5, 2:07 PM" in US English. */
export function dateTimeLabel(ms: number, locale?: string): string {
  return new Date(ms).toLocaleString(locale, {
    month: "short",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
  });
}

function sameLocalDay(a: Date, b: Date): boolean {
  return (
    a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
  );
}

/** "Today", or the local day and abbreviated month. */
export function dateLabel(ms: number, now: number = Date.now(), locale?: string): string {
  const d = new Date(ms);
  if (sameLocalDay(d, new Date(now))) return "Today";
  return d.toLocaleDateString(locale, { day: "numeric", month: "short" });
}
