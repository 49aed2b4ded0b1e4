import { useEffect, useRef, useState } from "react";
import { op } from "../bridge/page";

export const COPIED_MS = 1200;

export interface CopyButtonProps {
  text: string;
  label?: string;
  className?: string;
}

/** Writes its text to the clipboard and says "Copied" for a moment. */
export function CopyButton({ text, label = "Copy", className }: CopyButtonProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  async function copy() {
    try {
      await op("clipboard|write_text", { text });
    } catch {
      return; // nothing was copied, so nothing is claimed
    }
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, COPIED_MS);
  }

  return (
    <button type="button" className={className ?? "copy"} onClick={() => void copy()}>
      {copied ? "Copied" : label}
    </button>
  );
}
