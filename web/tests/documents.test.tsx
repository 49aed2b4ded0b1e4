// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { DocumentsView } from "../src/views/documents/DocumentsView";
import { titleFromFileName, wordCount } from "../src/views/documents/words";
import { recordCore, renderWith, services } from "./chatServices";
import { button, click, flush, rowTitled, type, wait } from "./dom";
import { deferred, type Handler } from "./fakeCore";

async function setup(handlers: Record<string, Handler> = {}, docs: Record<string, unknown> = {}) {
  const rc = recordCore({ ...handlers });
  for (const [id, data] of Object.entries(docs)) rc.put("documents", id, data);
  const svc = await services(rc.core);
  const view = await renderWith(svc, <DocumentsView />);
  await flush();
  const root = view.container;
  const row = (title: string) => rowTitled(root, title);
  return {
    ...rc,
    svc,
    root,
    unmount: view.unmount,
    row,
    rows: () => [...root.querySelectorAll(".item")].map((r) => r.textContent),
    title: () => root.querySelector('input[aria-label="Document title"]') as HTMLInputElement,
    text: () => root.querySelector("textarea") as HTMLTextAreaElement,
    puts: () => rc.core.called("doc_put").map((c) => [c.args.id, c.args.data]),
    profileEvents: () => rc.core.emitted.filter((e) => e.event === "profile:changed").length,
  };
}

describe("documents", () => {
  it.each([
    ["report.final.pdf", "report.final"],
    ["notes", "notes"],
    [".profile", ""],
    ["draft.", "draft."],
  ])("an uploaded %j is titled %j", (name, title) => {
    expect(titleFromFileName(name)).toBe(title);
  });

  it.each([
    ["", 0],
    [" \n\t ", 0],
    ["one\ntwo\t\tthree", 3],
    ["  padded  words  ", 2],
  ])("%j has %i words", (text, n) => {
    expect(wordCount(text)).toBe(n);
  });

  it("uploads a file, selects it, and shows failures and Reading… while it works", async () => {
    let pick = deferred<unknown>();
    let answer = () => pick.promise;
    const t = await setup({ pick_and_extract: () => answer() });
    expect(t.root.textContent).toContain("No documents yet. Upload a PDF, DOCX or text file.");
    expect(t.root.textContent).toContain("Select a document, or add one.");

    await click(button(t.root, "Upload file"));
    expect(button(t.root, "Reading…").disabled).toBe(true);
    pick.resolve({ name: "report.final.pdf", text: "Quarterly figures" });
    await flush();
    const [[id, data]] = t.puts() as [[string, unknown]];
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(data).toEqual({ title: "report.final", text: "Quarterly figures", source: "Uploaded" });
    expect(t.title().value).toBe("report.final");
    expect(t.row("report.final").className).toBe("item on");
    expect(t.row("report.final").textContent).toMatch(/^report\.finalUploaded, /);
    expect(t.profileEvents()).toBe(0);

    pick = deferred();
    await click(button(t.root, "Upload file"));
    pick.resolve(null);
    await flush();
    expect(t.puts()).toHaveLength(1);
    expect(button(t.root, "Upload file").disabled).toBe(false);

    answer = () => Promise.reject("This file has no readable text.");
    await click(button(t.root, "Upload file"));
    await flush();
    expect(t.root.querySelector('[role="alert"]')?.textContent).toBe("This file has no readable text.");
    expect(button(t.root, "Upload file").disabled).toBe(false);
    expect(t.puts()).toHaveLength(1);
    // Selecting a row empties the error.
    await click(t.row("report.final"));
    expect(t.root.querySelector('[role="alert"]')).toBeNull();
  });

  it("saves 400 ms after the last change with its values, then reloads and tells every window", async () => {
    const t = await setup({}, { d1: { title: "Brief", text: "", source: "Created manually" } });
    await click(t.row("Brief"));
    for (const title of ["B", "Bio", "Bio page"]) {
      await type(t.title(), title);
      await wait(120);
    }
    await type(t.text(), "one two\tthree");
    expect(t.root.textContent).toContain("3 words. Sent to your AI provider only with questions asked in a meeting that uses this document.");
    await wait(300);
    expect(t.puts()).toHaveLength(0);
    await wait(200);
    await flush();
    expect(t.puts()).toEqual([["d1", { title: "Bio page", text: "one two\tthree", source: "Created manually", about_me: false }]]);
    expect(t.profileEvents()).toBe(1);

    await click(t.root.querySelector('input[role="switch"]'));
    expect(t.root.textContent).toContain('Marked About me, so it is sent to your AI provider with every question, to answer things like "Tell me about yourself".');
    await type(t.title(), "");
    await wait(500);
    await flush();
    expect(t.puts()[1]).toEqual(["d1", { title: "Untitled document", text: "one two\tthree", source: "Created manually", about_me: true }]);
    expect(t.profileEvents()).toBe(2);
    expect(t.row("Untitled document").textContent).toMatch(/^Untitled documentAbout me, Created manually, /);
    // The profile of the window now holds the document.
    expect(t.svc.profile.text()).toContain("one two\tthree");

    // A save still pending when the view closes happens all the same.
    await type(t.text(), "closing");
    t.unmount();
    await wait(450);
    await flush();
    expect(t.puts()[2]).toEqual(["d1", { title: "Untitled document", text: "closing", source: "Created manually", about_me: true }]);
  });

  it("writes a pending save under its own record when another is selected, and drops it when its record is deleted", async () => {
    const t = await setup({}, {
      a: { title: "Alpha", text: "x", source: "Uploaded" },
      b: { title: "Beta", text: "y", source: "Created manually", about_me: true },
    });
    await click(t.row("Alpha"));
    await type(t.text(), "x edited");
    await click(t.row("Beta"));
    await flush();
    expect(t.puts()).toEqual([["a", { title: "Alpha", text: "x edited", source: "Uploaded", about_me: false }]]);
    expect(t.text().value).toBe("y");
    expect((t.root.querySelector('input[role="switch"]') as HTMLInputElement).checked).toBe(true);

    await type(t.text(), "y edited");
    t.svc.dialogAnswer.yes = false;
    await click(button(t.root, "Delete"));
    await flush();
    expect(t.core.called("doc_delete")).toHaveLength(0);
    await type(t.title(), "Beta two");
    t.svc.dialogAnswer.yes = true;
    await click(button(t.root, "Delete"));
    await flush();
    expect(t.svc.ops.at(-1)).toEqual({
      name: "dialog|message",
      args: {
        title: 'Delete "Beta two"?',
        message: "This permanently deletes the document. Meetings that used it keep their transcripts.",
        kind: "warning",
        buttons: "YesNo",
      },
    });
    await wait(500);
    expect(t.puts()).toHaveLength(1);
    expect(t.core.called("doc_delete").map((c) => c.args)).toEqual([{ collection: "documents", id: "b" }]);
    expect(t.stored("documents", "b")).toBeUndefined();
    expect(t.root.textContent).toContain("Select a document, or add one.");
    expect(t.rows()).toHaveLength(1);
    expect(t.profileEvents()).toBe(2);
  });

  it("makes a new document and selects it", async () => {
    const t = await setup();
    await click(button(t.root, "New document"));
    await flush();
    expect(t.puts().map((p) => p[1])).toEqual([{ title: "Untitled document", text: "", source: "Created manually" }]);
    expect(t.title().value).toBe("Untitled document");
    expect(t.root.textContent).toContain("0 words.");
  });
});
