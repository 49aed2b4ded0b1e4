// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import type { Doc } from "../src/bridge/types";
import { ConversationsView, rowTitle, searchConversations } from "../src/views/conversations";
import { docTable } from "./copilotDocs";
import { mountPage } from "./shellPage";

afterEach(() => void (document.body.innerHTML = ""));

const doc = (id: string, data: unknown): Doc<{ title?: string }> => ({
  id,
  collection: "conversations",
  data: data as { title?: string },
  created_at: 1,
  updated_at: 2,
});

const records = [
  doc("a", { title: "Recursion", messages: [{ role: "user", content: "explain" }, { role: "assistant", content: "A Fibonacci example" }] }),
  doc("floating-assistant", { title: "What is on screen", messages: [{ role: "user", content: "hi" }] }),
];

describe("conversation search", () => {
  it.each([
    ["", ["a", "floating-assistant"]],
    ["  fibonacci ", ["a"]],
    ["ROLE", ["a", "floating-assistant"]],
    ["nothing like it", []],
  ])("%j finds %j", (q, ids) => expect(searchConversations(records, q).map((d) => d.id)).toEqual(ids));

  it("names the floating assistant's record whatever its title", () => {
    expect(records.map(rowTitle)).toEqual(["Recursion", "Floating assistant"]);
  });
});

describe("conversations view", () => {
  it("lists, searches and selects conversations, and starts new ones without records", async () => {
    const table = docTable();
    table.put("conversations", "floating-assistant", { title: "Old", messages: [] });
    table.put("conversations", "c1", { title: "Sorting", messages: [{ role: "user", content: "quick sort" }] });
    const page = await mountPage(<ConversationsView />, { ...table.handlers, key_status: () => true });
    const rows = () => [...page.el.querySelectorAll("button.item")];
    expect(rows().map((r) => r.querySelector(".t")?.textContent)).toEqual(["Sorting", "Floating assistant"]);
    expect(page.el.querySelector("button.item.on")).toBeNull();

    await page.click(rows()[1]!);
    expect(page.el.querySelector("button.item.on .t")?.textContent).toBe("Floating assistant");
    expect(page.core.called("doc_get").some((c) => c.args.id === "floating-assistant")).toBe(true);

    await page.click("New conversation");
    await page.click("New conversation");
    expect(page.el.querySelector("button.item.on")).toBeNull();
    expect(table.ids("conversations").sort()).toEqual(["c1", "floating-assistant"]);

    await page.type(page.el.querySelector("input[type=search]") as HTMLInputElement, "zzz");
    expect(page.text()).toContain("No conversations yet.");
  });
});
