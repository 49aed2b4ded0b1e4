// The "Aa" panel's values: shown at once on this page, saved 250 ms after the last change.

export const PREFS_SAVE_MS = 250;

export interface PanelValues {
  opacity: number;
  fontSize: number;
}

export interface PrefsSaver {
  change(values: PanelValues): void;
  dispose(): void;
}

/** Applies each change to `root` at once and hands only the last of a burst to `save`. */
export function createPrefsSaver(root: () => HTMLElement, save: (v: PanelValues) => void): PrefsSaver {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    change(values) {
      const el = root();
      el.style.setProperty("--fa", String(values.opacity / 100));
      el.style.setProperty("--ffs", `${values.fontSize}px`);
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        save(values);
      }, PREFS_SAVE_MS);
    },
    dispose() {
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}
