// The page's one tooltip. Elements ask for a tip with `title` or `data-tip`; a `title` is
// moved to `data-tip` on first hover so that the system's own tooltip never appears.

export const TIP_DELAY_MS = 450;
const MARGIN = 6;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Centred below the element, kept 6 px inside the window; above it when it does not fit below. */
export function tipPosition(
  el: Box,
  tip: { width: number; height: number },
  win: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.min(Math.max(MARGIN, el.left + el.width / 2 - tip.width / 2), win.width - tip.width - MARGIN);
  const bottom = el.top + el.height;
  const top = bottom + MARGIN + tip.height < win.height ? bottom + MARGIN : el.top - tip.height - MARGIN;
  return { left, top };
}

export function installTooltip(doc: Document, win: Window): HTMLElement {
  const tip = doc.createElement("div");
  tip.className = "tip";
  tip.setAttribute("role", "tooltip");
  doc.body.appendChild(tip);

  let kept: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  function hide(): void {
    clearTimeout(timer);
    timer = undefined;
    kept = null;
    tip.classList.remove("on");
  }

  function show(el: Element): void {
    if (kept !== el || !el.isConnected) return;
    tip.textContent = el.getAttribute("data-tip") ?? "";
    tip.classList.add("on");
    const r = el.getBoundingClientRect();
    const t = tip.getBoundingClientRect();
    const pos = tipPosition(
      { left: r.left, top: r.top, width: r.width, height: r.height },
      { width: t.width, height: t.height },
      { width: win.innerWidth, height: win.innerHeight },
    );
    tip.style.left = `${pos.left}px`;
    tip.style.top = `${pos.top}px`;
  }

  doc.addEventListener("pointerover", (e) => {
    const target = e.target instanceof Element ? e.target : null;
    const el = target?.closest("[title], [data-tip]") ?? null;
    if (!el || el === kept) return;
    const title = el.getAttribute("title");
    if (title !== null) {
      el.setAttribute("data-tip", title);
      el.removeAttribute("title");
      if (!el.hasAttribute("aria-label")) el.setAttribute("aria-label", title);
    }
    if (!el.getAttribute("data-tip")) return;
    hide();
    kept = el;
    timer = setTimeout(() => show(el), TIP_DELAY_MS);
  });
  doc.addEventListener("pointerout", (e) => {
    if (!kept) return;
    const to = e.relatedTarget instanceof Node ? e.relatedTarget : null;
    if (!to || !kept.contains(to)) hide();
  });
  // Seen before the page's own handlers.
  win.addEventListener("mousedown", hide, true);
  win.addEventListener("blur", hide);
  // Scroll events do not bubble: caught on their way down, from any scrolling element.
  doc.addEventListener("scroll", hide, true);
  return tip;
}
