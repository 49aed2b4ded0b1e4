import { describe, expect, it } from "vitest";
import { createProfileStore, profileText } from "../src/stores/profile";
import { fakeCore, settle } from "./fakeCore";

const about = (title: string, text: string, about_me = true) => ({ title, text, about_me });

describe("profile text", () => {
  it.each([
    ["nothing", null, [], ""],
    ["a résumé alone, trimmed", { text: "  Ten years of Go.\n" }, [], "<resume>\nTen years of Go.\n</resume>"],
    [
      "about-me documents in list order, others and empty ones left out",
      { text: " " },
      [about('My "story"', " Grew up by the sea. "), about("Recipe", "eggs", false), about("Empty", "  "), null, about("Goals", "Lead a team")],
      "<document title=\"My 'story'\">\nGrew up by the sea.\n</document>\n<document title=\"Goals\">\nLead a team\n</document>",
    ],
    [
      "the résumé first",
      { text: "CV" },
      [about("Goals", "Lead")],
      "<resume>\nCV\n</resume>\n<document title=\"Goals\">\nLead\n</document>",
    ],
  ])("%s", (_name, resume, docs, expected) => expect(profileText(resume, docs)).toBe(expected));

  it("cuts at 30,000 characters, inside a block if need be", () => {
    const out = profileText({ text: "r".repeat(40_000) }, [about("Goals", "Lead")]);
    expect(out).toHaveLength(30_000);
    expect(out.startsWith("<resume>\nrrr")).toBe(true);
    expect(out).not.toContain("</resume>");
    expect(out).not.toContain("<document");
  });
});

describe("profile store", () => {
  it("builds at load and rebuilds on every profile:changed from either window", async () => {
    let resume = "First CV";
    const core = fakeCore({
      doc_get: (args) => (args.collection === "resume" && args.id === "main" ? { data: { text: resume } } : null),
      doc_list: (args) => (args.collection === "documents" ? [{ data: about("Goals", "Lead") }] : []),
    });
    const main = core.window("main");
    const other = core.window("assistant");
    const profile = createProfileStore(main.api, main.bridge);
    const otherProfile = createProfileStore(other.api, other.bridge);
    await profile.load();
    expect(profile.text()).toBe('<resume>\nFirst CV\n</resume>\n<document title="Goals">\nLead\n</document>');

    resume = "Second CV";
    await otherProfile.changed();
    await settle(10);
    expect(profile.text()).toContain("Second CV");
    expect(core.emitted).toEqual([{ event: "profile:changed", payload: null }]);
  });

  it("counts failed reads as nothing", async () => {
    const w = fakeCore().window();
    const profile = createProfileStore(w.api, w.bridge);
    await profile.load();
    expect(profile.text()).toBe("");
  });
});
