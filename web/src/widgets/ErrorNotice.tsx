import type { ReactNode } from "react";

/** The error text in an alert block, with whatever the caller adds after it; nothing without text. */
export function ErrorNotice({ error, children }: { error: string | null | undefined; children?: ReactNode }) {
  if (!error) return null;
  return (
    <div role="alert" className="notice err selectable">
      {error}
      {children}
    </div>
  );
}
