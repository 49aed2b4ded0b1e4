/**
 * Width in percent of the bar for a linear input level: two decades of amplitude, from
 * 0.002 (empty) to about 0.2 (full).
 */
export function meterWidth(level: number): number {
  if (!(level > 0.002)) return 0;
  const w = ((Math.log10(level) + 2.7) / 2) * 100;
  return Math.min(100, Math.max(0, w));
}
