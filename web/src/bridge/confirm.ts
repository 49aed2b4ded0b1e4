import type { Bridge } from "./bridge";

/** Asks a Yes/No question in a warning dialog; true only when the user pressed Yes. */
export async function confirmWarning(bridge: Pick<Bridge, "op">, title: string, message: string): Promise<boolean> {
  const yes = await bridge.op<boolean>("dialog|message", { title, message, kind: "warning", buttons: "YesNo" });
  return yes === true;
}
