// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { NOTES_ACTIONS } from "../src/prompts/notes";
import { EMPTY_NOTE, WorkspaceView } from "../src/views/workspace/WorkspaceView";
import { aiStreams, recordCore, renderWith, services } from "./chatServices";
import { button, click, flush, rowTitled, type, wait } from "./dom";

async function setup(notes: Record<string, unknown> = {}) {
  const { streams, ai_stream } = aiStreams();
  const rc = recordCore({
    ai_stream,
  });
  for (const [id, data] of Object.entries(notes)) rc.put("notes", id, data);
  const svc = await services(rc.core);
  const view = await renderWith(svc, <WorkspaceView />);
  await flush();
  const root = view.container;
  const row = (title: string) => rowTitled(root, title);
  return {
    ...rc,
    svc,
    root,
    streams,
    row,
    titles: () => [...root.querySelectorAll(".item .t")].map((r) => r.textContent),
    title: () => root.querySelector('input[aria-label="Note title"]') as HTMLInputElement,
    body: () => root.querySelector("textarea") as HTMLTextAreaElement,
    search: async (text: string) => {
      await type(root.querySelector('input[placeholder="Search notes"]'), text);
      await wait(250);
    },
    puts: () => rc.core.called("doc_put").map((c) => [c.args.id, c.args.data]),
    alert: () => root.querySelector('[role="alert"]')?.textContent ?? "",
    delta: async (text: string, i = streams.length - 1) => {
      rc.core.event("ai:delta", { request_id: streams[i]?.request.request_id, text });
      await flush();
    },
  };
}

const reply = (text: string) => ({ text, model: "m", input_tokens: 1, output_tokens: 1, stop_reason: "end_turn" });

describe("workspace", () => {
  it("searches title and body in any case after a pause, and marks saved answers", async () => {
    const t = await setup({
      n1: { title: "Plan", body: "Talk about the budget", kind: "note" },
      n2: { title: "", body: "Standup", kind: "note" },
      n3: { title: "Answer", body: "Use a queue", kind: "saved" },
    });
    expect(t.titles()).toEqual(["Answer", "Untitled note", "Plan"]);
    expect(t.row("Answer").textContent).toMatch(/^AnswerSaved AI response · /);
    expect(t.row("Plan").textContent).not.toContain("Saved AI response");

    await t.search("BUDGET");
    expect(t.titles()).toEqual(["Plan"]);
    await t.search("   ");
    expect(t.titles()).toHaveLength(3);
    await t.search("nothing like it");
    expect(t.root.textContent).toContain("No matches.");
    await t.search("");
    expect(t.root.textContent).toContain("Select a note, or create one.");
  });

  it("runs an AI action on the note as it stands, streams it, and saves the output as a note", async () => {
    const t = await setup({ p: { title: "Plan", body: "   ", kind: "note" } });
    await click(t.row("Plan"));
    for (const a of NOTES_ACTIONS) {
      await click(button(t.root, a.label));
      expect(t.alert()).toBe(EMPTY_NOTE);
    }
    expect(t.streams).toHaveLength(0);

    await type(t.body(), "ship v2 in May");
    await click(button(t.root, "Summarize"));
    expect(t.alert()).toBe("");
    expect(t.root.textContent).toContain("Thinking…");
    expect(NOTES_ACTIONS.every((a) => button(t.root, a.label).disabled)).toBe(true);
    expect(t.streams[0]!.request).toMatchObject({ tier: "fast", purpose: "notes" });
    expect(t.streams[0]!.request.messages[0]?.content).toBe(
      `${NOTES_ACTIONS[0]!.instruction}\n\n<notes title="Plan">\nship v2 in May\n</notes>`,
    );
    await t.delta("- **May**");
    expect(t.root.querySelector(".ai-output strong")?.textContent).toBe("May");
    expect([...t.root.querySelectorAll(".ai-output button")]).toHaveLength(0);
    t.streams[0]!.resolve(reply("- **May**: ship v2"));
    await flush();
    expect(t.root.querySelector(".ai-output .tag.ai")?.textContent).toBe("AI-generated");

    await click(button(t.root, "Save as note"));
    await flush();
    const saved = t.puts().find((p) => (p[1] as { kind: string }).kind === "saved");
    expect(saved?.[1]).toEqual({ title: "Plan (AI)", body: "- **May**: ship v2", kind: "saved" });
    expect(t.title().value).toBe("Plan (AI)");
    expect(t.root.querySelector(".ai-output")).toBeNull();
    expect(t.row("Plan (AI)").textContent).toMatch(/Saved AI response · /);

    // A failure shows the core's words.
    await click(button(t.root, "Explain"));
    t.streams[1]!.reject("The request timed out.");
    await flush();
    expect(t.alert()).toBe("The request timed out.");
  });

  it("drops an AI reply that arrives after another note was selected", async () => {
    const t = await setup({
      a: { title: "A", body: "alpha", kind: "note" },
      b: { title: "B", body: "beta", kind: "note" },
    });
    await click(t.row("A"));
    await click(button(t.root, "Quiz me"));
    await click(t.row("B"));
    await t.delta("about alpha");
    t.streams[0]!.resolve(reply("about alpha"));
    await flush();
    expect(t.root.textContent).not.toContain("about alpha");
    expect(t.root.querySelector(".ai-output")).toBeNull();
    expect(button(t.root, "Quiz me").disabled).toBe(false);
  });

  it("saves edits of the note they belong to, keeping its kind, and deletes after Yes", async () => {
    const t = await setup({
      s: { title: "Saved one", body: "x", kind: "saved" },
      n: { title: "Mine", body: "y", kind: "note" },
    });
    await click(t.row("Saved one"));
    await type(t.title(), "");
    await click(t.row("Mine"));
    await flush();
    expect(t.puts()).toEqual([["s", { title: "Untitled note", body: "x", kind: "saved" }]]);

    await type(t.body(), "y and more");
    await wait(450);
    await flush();
    expect(t.puts()[1]).toEqual(["n", { title: "Mine", body: "y and more", kind: "note" }]);
    expect(t.core.emitted).toEqual([]);

    await type(t.body(), "typed, then deleted");
    await click(button(t.root, "Delete"));
    await wait(450);
    expect(t.svc.ops.at(-1)?.args).toMatchObject({ title: 'Delete "Mine"?', message: "This permanently deletes the note." });
    expect(t.puts()).toHaveLength(2);
    expect(t.stored("notes", "n")).toBeUndefined();
    expect(t.titles()).toEqual(["Untitled note"]);

    await click(button(t.root, "New note"));
    await flush();
    expect(t.puts()[2]?.[1]).toEqual({ title: "Untitled note", body: "", kind: "note" });
    expect(t.body().value).toBe("");
  });

  it("shows the guidance in the platform's words", async () => {
    const t = await setup();
    expect(t.root.textContent).toContain("Private notes and saved answers. Stored only on this computer.");
    await click(button(t.root, "Screen-sharing guidance"));
    const points = [...t.root.querySelectorAll(".guidance li")].map((li) => li.textContent);
    expect(points).toHaveLength(6);
    // Nothing here keeps a window out of a share, and the desktop shows no indicators.
    expect(points[1]).toContain("Linux gives apps no way to keep their windows out of shares");
    expect(points[2]).toContain("Tolvik's system tray icon shows a REC mark during capture.");
    expect(points.join(" ")).not.toMatch(/indicator|left out/);
    await click(button(t.root, "Hide"));
    expect(t.root.querySelector(".guidance")).toBeNull();
  });
});
