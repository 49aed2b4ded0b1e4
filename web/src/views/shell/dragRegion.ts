// Elements marked `data-drag-region` move the window when dragged on and toggle its
// maximised state on a double click. Only the marked element itself: a press on a button
// inside it stays a press.

import type { Bridge } from "../../bridge/bridge";

export const DRAG_REGION = "data-drag-region";

export function installDragRegions(target: Document, op: Bridge["op"]): () => void {
  const onDown = (e: MouseEvent) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(DRAG_REGION)) return;
    if (e.detail === 2) void op("window|internal_toggle_maximize").catch(() => {});
    else void op("window|start_dragging").catch(() => {});
  };
  target.addEventListener("mousedown", onDown);
  return () => target.removeEventListener("mousedown", onDown);
}
