import { SUPPORT_EMAIL } from "./vendor";

/** Shown above the page when a start step failed; stays until the page is reloaded. */
export function StartupBanner({ failures }: { failures: string[] }) {
  if (failures.length === 0) return null;
  return (
    <div className="startup-problem" role="alert">
      <strong>Part of Tolvik didn't start.</strong>
      <div>Restart Tolvik. If this keeps happening, send this to {SUPPORT_EMAIL}:</div>
      <code className="selectable">{failures.join(" | ")}</code>
    </div>
  );
}
