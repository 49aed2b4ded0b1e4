// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { Markdown } from "../src/markdown/Markdown";
import { parseInline, parseMarkdown, type Block } from "../src/markdown/parse";
import { render } from "./render";

const t = (text: string) => ({ kind: "text", text }) as const;
const p = (text: string): Block => ({ kind: "paragraph", spans: [t(text)] });
const h = (level: 3 | 4, text: string): Block => ({ kind: "heading", level, spans: [t(text)] });
const ul = (...items: string[]): Block => ({ kind: "list", ordered: false, items: items.map((i) => [t(i)]) });
const ol = (...items: string[]): Block => ({ kind: "list", ordered: true, items: items.map((i) => [t(i)]) });
const code = (label: string, text: string): Block => ({ kind: "code", label, code: text });

describe("Markdown blocks", () => {
  it.each<[string, string, Block[]]>([
    ["one # and a word", "# Title", [h(3, "Title")]],
    ["two #", "## Title", [h(3, "Title")]],
    ["three and four #", "### Three\n#### Four", [h(4, "Three"), h(4, "Four")]],
    ["five #", "##### Five", [p("##### Five")]],
    ["# directly followed by a word", "#Tag", [p("#Tag")]],
    ["a heading line ending in CR", "# Title\r", [h(3, "Title")]],
    ["a bullet list with both markers and indentation", "- a\n* b\n    - c", [ul("a", "b", "c")]],
    ["an ordered list numbered anyhow", "3. a\n7) b", [ol("a", "b")]],
    ["ordered items split by a blank line", "1. a\n\n2. b", [ol("a"), ol("b")]],
    ["a list of the other kind after a list", "- a\n1. b", [ul("a"), ol("b")]],
    ["a list ended by a plain line", "- a\nafter", [ul("a"), p("after")]],
    ["a dash without a blank is no list", "-a\n**b** c", [{ kind: "paragraph", spans: [t("-a "), { kind: "strong", text: "b" }, t(" c")] }]],
    ["paragraph lines joined with single blanks", "one\n  two  \nthree\n\nfour", [p("one two three"), p("four")]],
    ["a paragraph ended by a heading", "text\n# Head", [p("text"), h(3, "Head")]],
    ["a paragraph ended by a list item", "text\n- item", [p("text"), ul("item")]],
    ["a paragraph ended by a fence", "text\n```\nx\n```", [p("text"), code("Code", "x")]],
    ["blank lines only", "\n  \n\t\n", []],
    ["a closed fence keeps lines as they are", "```py\n  a = 1\n\n# not a heading\n```\nafter", [code("py", "  a = 1\n\n# not a heading"), p("after")]],
    ["an indented fence with a label of several words", "  ```text notes.txt\nhi\n  ```", [code("text", "hi")]],
    ["a fence that is never closed", "```\nline 1\n- line 2", [code("Code", "line 1\n- line 2")]],
    ["an empty code block", "```\n```", [code("Code", "")]],
  ])("%s", (_what, text, blocks) => expect(parseMarkdown(text)).toEqual(blocks));
});

describe("inline formatting", () => {
  it.each<[string, ReturnType<typeof parseInline>]>([
    [
      "Use **bold** and `x = 1` here",
      [t("Use "), { kind: "strong", text: "bold" }, t(" and "), { kind: "code", text: "x = 1" }, t(" here")],
    ],
    ["**a*b**", [t("**a*b**")]],
    ["``", [t("``")]],
    ["`**not bold**`", [{ kind: "code", text: "**not bold**" }]],
    ["*one* _two_ [link](x)", [t("*one* _two_ [link](x)")]],
    ["", []],
  ])("%j", (text, spans) => expect(parseInline(text)).toEqual(spans));
});

describe("Markdown view", () => {
  it("renders the blocks inside an md container", async () => {
    const view = await render(
      <Markdown text={"## Plan\nIntro with **bold** and `code`.\n1. first\n9. second\n- point\n```sh\nls -l\n```"} />,
    );
    const md = view.container.firstElementChild as HTMLElement;
    expect(md.className).toBe("md");
    expect(md.innerHTML).toBe(
      "<h3>Plan</h3>" +
        "<p>Intro with <strong>bold</strong> and <code>code</code>.</p>" +
        "<ol><li>first</li><li>second</li></ol>" +
        "<ul><li>point</li></ul>" +
        '<div class="codeblock"><div class="codehead"><span>sh</span>' +
        '<button type="button" class="copy">Copy code</button></div>' +
        "<pre><code>ls -l</code></pre></div>",
    );
    view.unmount();
  });

  it("shows markup in the text as text, never as elements", async () => {
    const hostile = '<img src=x onerror="alert(1)"> <script>bad()</script> **<b>x</b>** `<i>`';
    const view = await render(<Markdown text={hostile} />);
    const md = view.container.firstElementChild as HTMLElement;
    expect(md.querySelectorAll("img, script, b, i")).toHaveLength(0);
    expect(md.textContent).toBe('<img src=x onerror="alert(1)"> <script>bad()</script> <b>x</b> <i>');
    view.unmount();
  });
});
