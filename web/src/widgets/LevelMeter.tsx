import { meterWidth } from "../format/meter";

/** A small bar showing an input level. */
export function LevelMeter({ level }: { level: number }) {
  return (
    <div className="meter" aria-hidden="true">
      <div className="meter-fill" style={{ width: `${meterWidth(level)}%` }} />
    </div>
  );
}
