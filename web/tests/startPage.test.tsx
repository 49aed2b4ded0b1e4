// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { settingsRecord } from "./records";

// A main view that fails while it is first drawn.
vi.mock("../src/views/MainShell", () => ({
  MainShell: () => {
    throw new Error("view broke");
  },
}));

const answers: Record<string, unknown> = {
  settings_get: settingsRecord(),
  capture_status: { active: false, session_id: "", mic: false, system: false, started_at: 0 },
  doc_get: null,
  doc_list: [],
};
const w = window as unknown as { __tolvikTestSend(t: string): void; __tolvik: { receive(m: unknown): void } };
w.__tolvikTestSend = (text) => {
  const m = JSON.parse(text) as { id: number; cmd: string };
  const value = answers[m.cmd];
  setTimeout(() => w.__tolvik.receive({ t: "reply", id: m.id, ok: true, value: value ?? null }), 0);
};

describe("page start", () => {
  it("replaces the page with one line when the first render fails", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    const { startPage } = await import("../src/startup/start");
    const reports: string[] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await startPage((t) => reports.push(t));
    await vi.waitFor(() => expect(reports).toHaveLength(1));
    expect(document.getElementById("root")?.textContent).toBe(
      "Tolvik couldn't start: view broke. Restart it, or email support@tolvik.example.com.",
    );
    expect(reports).toHaveLength(1);
    expect(reports[0]).toMatch(/^startup: Error: view broke\n/);
    expect(errors).toHaveBeenCalledWith("Tolvik startup failed:", expect.any(Error));
    // The start steps ran first and the tooltip was installed.
    expect(document.querySelectorAll(".tip[role=tooltip]")).toHaveLength(1);
    errors.mockRestore();
  });
});
