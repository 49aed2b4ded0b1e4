// Input to rendered views in jsdom, inside act().

import { act } from "react";

/** Sets the value of a text field or area as typing does, so React sees the change. */
export async function type(el: Element | null, value: string): Promise<void> {
  if (!el) throw new Error("no field to type into");
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export async function click(el: Element | null | undefined): Promise<void> {
  if (!el) throw new Error("nothing to click");
  await act(async () => (el as HTMLElement).click());
}

export async function press(el: Element | null, key: string, init: KeyboardEventInit = {}): Promise<void> {
  if (!el) throw new Error("nothing to press a key in");
  await act(async () => void el.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init })));
}

/** The button whose text is exactly `text`. */
export function button(root: ParentNode, text: string): HTMLButtonElement {
  const b = [...root.querySelectorAll("button")].find((x) => x.textContent === text);
  if (!b) throw new Error(`no button "${text}"`);
  return b;
}

/** The list row (`.item`) whose title (`.t`) is exactly `title`. */
export const rowTitled = (root: ParentNode, title: string) =>
  [...root.querySelectorAll(".item")].find((r) => r.querySelector(".t")?.textContent === title) as HTMLElement;

export const hasButton = (root: ParentNode, text: string) =>
  [...root.querySelectorAll("button")].some((x) => x.textContent === text);

/** Lets `ms` of real time pass, for the views' pauses and delays. */
export const wait = (ms: number) => act(async () => new Promise((r) => setTimeout(r, ms)));

/** Lets replies, events and renders settle. */
export async function flush(rounds = 6): Promise<void> {
  for (let i = 0; i < rounds; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}
