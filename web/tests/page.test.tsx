// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { MainShell } from "../src/views/MainShell";
import { render } from "./render";

// The page's own bridge, reached the way the browser harness reaches it: the page posts
// through window.__tolvikTestSend and the harness answers with window.__tolvik.receive.
const sent: Array<Record<string, unknown>> = [];
const w = window as unknown as {
  __tolvikTestSend: (t: string) => void;
  __tolvik?: { receive(m: unknown): void };
};
w.__tolvikTestSend = (t) => sent.push(JSON.parse(t) as Record<string, unknown>);

/** Answers the latest call of `cmd`; the frame makes other calls at the same time. */
async function answer(cmd: string, reply: Record<string, unknown>) {
  const call = sent.filter((m) => m.t === "invoke" && m.cmd === cmd).pop();
  await act(async () => {
    w.__tolvik?.receive({ t: "reply", id: call?.id, ...reply });
  });
}

describe("page start", () => {
  it("installs the receiver as soon as the bridge module loads", async () => {
    await import("../src/bridge/page");
    expect(typeof w.__tolvik?.receive).toBe("function");
  });

  it("shows the version line from app_info", async () => {
    const page = await render(<MainShell />);
    expect(sent).toContainEqual(expect.objectContaining({ t: "invoke", cmd: "app_info", args: {} }));
    await answer("app_info", { ok: true, value: { version: "1.0.3", os: "linux", arch: "x86_64" } });
    expect(page.container.querySelector("#app-info")?.textContent).toBe("Tolvik 1.0.3 (linux, x86_64)");
    page.unmount();
  });

  it("shows the core's error text when app_info fails", async () => {
    const page = await render(<MainShell />);
    await answer("app_info", { ok: false, error: "Command app_info not found" });
    expect(page.container.querySelector("#app-info")?.textContent).toBe("Command app_info not found");
    page.unmount();
  });
});
