// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createReporter, rejectionText, uncaughtText, windowLabel } from "../src/startup/report";
import { StartupBanner } from "../src/startup/StartupBanner";
import { runStartSteps } from "../src/startup/steps";
import { installTooltip, tipPosition } from "../src/startup/tooltip";
import { render } from "./render";

describe("start steps", () => {
  it("runs every step in turn, collecting and reporting the failures", async () => {
    const order: string[] = [];
    const reports: string[] = [];
    const log = vi.fn();
    const failures = await runStartSteps(
      [
        { name: "settings", run: async () => void order.push("settings") },
        {
          name: "capture",
          run: async () => {
            order.push("capture");
            throw "command capture_status not found";
          },
        },
        {
          name: "profile",
          run: async () => {
            order.push("profile");
            throw new TypeError("docs.map is not a function");
          },
        },
      ],
      (t) => reports.push(t),
      log,
    );
    expect(order).toEqual(["settings", "capture", "profile"]);
    expect(failures).toEqual(["capture: command capture_status not found", "profile: docs.map is not a function"]);
    expect(reports).toEqual([
      "startup capture: command capture_status not found",
      "startup profile: docs.map is not a function",
    ]);
    expect(log.mock.calls[0]).toEqual(["Tolvik startup: capture failed:", "command capture_status not found"]);
  });

  it("banner: heading, the support line and the failures joined with ' | '", async () => {
    const page = await render(<StartupBanner failures={["settings: a", "capture: b", "profile: c"]} />);
    const banner = page.container.querySelector(".startup-problem[role=alert]");
    expect(banner?.textContent).toBe(
      "Part of Tolvik didn't start." +
        "Restart Tolvik. If this keeps happening, send this to support@tolvik.example.com:" +
        "settings: a | capture: b | profile: c",
    );
    expect(banner?.querySelector("code")?.textContent).toBe("settings: a | capture: b | profile: c");
    page.unmount();
    const none = await render(<StartupBanner failures={[]} />);
    expect(none.container.innerHTML).toBe("");
    none.unmount();
  });
});

describe("error reports", () => {
  it("sends at most 20 per page, ignoring reports that fail", async () => {
    const sent: Array<[string, string]> = [];
    const report = createReporter(async (w, m) => {
      sent.push([w, m]);
      throw "not connected";
    }, windowLabel("#assistant"));
    for (let i = 1; i <= 21; i++) report(`error ${i}`);
    await Promise.resolve();
    expect(sent).toHaveLength(20);
    expect(sent[19]).toEqual(["assistant", "error 20"]);
  });

  it.each([
    ["#assistant", "assistant"],
    ["", "main"],
    ["#assistant2", "main"],
  ])("fragment %j reports as %s", (hash, label) => expect(windowLabel(hash)).toBe(label));

  it("words uncaught errors and rejections", () => {
    expect(uncaughtText({ message: "x is undefined", filename: "tolvik://localhost/assets/index.js", lineno: 12 })).toBe(
      "x is undefined at tolvik://localhost/assets/index.js:12",
    );
    const withStack = new Error("boom");
    withStack.stack = "Error: boom\n    at f (index.js:1:2)";
    const noStack = new Error("quiet");
    noStack.stack = "";
    expect(rejectionText(withStack)).toBe("unhandled: Error: boom\n    at f (index.js:1:2)");
    expect(rejectionText(noStack)).toBe("unhandled: quiet");
    expect(rejectionText("command doc_list not found")).toBe("unhandled: command doc_list not found");
    expect(rejectionText(42)).toBe("unhandled: 42");
  });
});

describe("tip placement", () => {
  const win = { width: 800, height: 600 };
  const tip = { width: 100, height: 30 };
  it.each([
    ["centred below", { left: 300, top: 100, width: 40, height: 20 }, { left: 270, top: 126 }],
    ["kept 6 px from the left edge", { left: 0, top: 100, width: 20, height: 20 }, { left: 6, top: 126 }],
    ["kept 6 px from the right edge", { left: 780, top: 100, width: 20, height: 20 }, { left: 694, top: 126 }],
    ["above when it does not fit below", { left: 300, top: 550, width: 40, height: 20 }, { left: 270, top: 514 }],
  ])("%s", (_name, el, expected) => expect(tipPosition(el, tip, win)).toEqual(expected));
});

describe("tooltip", () => {
  let tip: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML =
      '<button id="b" title="Stop audio capture"><span id="inner">End</span></button>' +
      '<button id="c" title="Open" aria-label="Open the app">Open</button>' +
      '<div id="plain">text</div>';
    tip = installTooltip(document, window);
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  const over = (id: string) =>
    document.getElementById(id)?.dispatchEvent(new Event("pointerover", { bubbles: true }));
  const out = (id: string, to: string | null) => {
    const e = new MouseEvent("pointerout", { bubbles: true, relatedTarget: to ? document.getElementById(to) : null });
    document.getElementById(id)?.dispatchEvent(e);
  };

  it("moves the title to the page's tip and shows it after 450 ms", () => {
    over("inner");
    const b = document.getElementById("b");
    expect(b?.hasAttribute("title")).toBe(false);
    expect(b?.getAttribute("data-tip")).toBe("Stop audio capture");
    expect(b?.getAttribute("aria-label")).toBe("Stop audio capture");
    vi.advanceTimersByTime(449);
    expect(tip.classList.contains("on")).toBe(false);
    vi.advanceTimersByTime(1);
    expect(tip.classList.contains("on")).toBe(true);
    expect(tip.textContent).toBe("Stop audio capture");
    expect(tip.getAttribute("role")).toBe("tooltip");
  });

  it("sets the tip's text as text", () => {
    document.getElementById("plain")?.setAttribute("data-tip", '<img src="x" onerror="alert(1)">');
    over("plain");
    vi.advanceTimersByTime(450);
    expect(tip.children).toHaveLength(0);
    expect(tip.textContent).toBe('<img src="x" onerror="alert(1)">');
  });

  it("keeps an element's own accessible label", () => {
    over("c");
    expect(document.getElementById("c")?.getAttribute("aria-label")).toBe("Open the app");
  });

  it.each([
    ["a mouse button", () => window.dispatchEvent(new MouseEvent("mousedown"))],
    ["a scroll anywhere", () => document.getElementById("plain")?.dispatchEvent(new Event("scroll"))],
    ["the window losing focus", () => window.dispatchEvent(new Event("blur"))],
    ["leaving the element", () => out("b", "plain")],
  ])("hides at once on %s, pending or shown", (_name, act) => {
    over("b");
    act();
    vi.advanceTimersByTime(500);
    expect(tip.classList.contains("on")).toBe(false);
    over("b");
    vi.advanceTimersByTime(500);
    act();
    expect(tip.classList.contains("on")).toBe(false);
  });

  it("stays while the pointer moves inside the element, and never shows for an element gone", () => {
    over("b");
    out("b", "inner");
    vi.advanceTimersByTime(450);
    expect(tip.classList.contains("on")).toBe(true);
    window.dispatchEvent(new MouseEvent("mousedown"));
    over("c");
    document.getElementById("c")?.remove();
    vi.advanceTimersByTime(450);
    expect(tip.classList.contains("on")).toBe(false);
  });
});
