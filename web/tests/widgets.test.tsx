// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CopyButton, ErrorNotice, LevelMeter } from "../src/widgets";
import { render } from "./render";

const w = window as unknown as {
  __tolvikTestSend?: (t: string) => void;
  __tolvik?: { receive(m: unknown): void };
};

describe("copy button", () => {
  let sent: Array<Record<string, unknown>>;
  beforeEach(() => {
    sent = [];
    w.__tolvikTestSend = (t) => sent.push(JSON.parse(t) as Record<string, unknown>);
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    delete w.__tolvikTestSend;
  });

  async function click(button: HTMLButtonElement) {
    await act(async () => button.click());
  }
  async function answer(reply: Record<string, unknown>) {
    await act(async () => w.__tolvik?.receive({ t: "reply", id: sent[sent.length - 1]?.id, ...reply }));
  }

  it("writes its text to the clipboard and says Copied for 1.2 s", async () => {
    const view = await render(<CopyButton text="npm ci" />);
    const button = view.container.querySelector("button") as HTMLButtonElement;
    expect(button.textContent).toBe("Copy");
    await click(button);
    expect(sent).toEqual([{ t: "op", id: expect.any(Number), op: "clipboard|write_text", args: { text: "npm ci" } }]);
    expect(button.textContent).toBe("Copy");
    await answer({ ok: true, value: null });
    expect(button.textContent).toBe("Copied");
    await act(async () => vi.advanceTimersByTime(1199));
    expect(button.textContent).toBe("Copied");
    await act(async () => vi.advanceTimersByTime(1));
    expect(button.textContent).toBe("Copy");
    view.unmount();
  });

  it("restarts the 1.2 s on a second copy", async () => {
    const view = await render(<CopyButton text="x" label="Copy transcript" />);
    const button = view.container.querySelector("button") as HTMLButtonElement;
    expect(button.textContent).toBe("Copy transcript");
    await click(button);
    await answer({ ok: true, value: null });
    await act(async () => vi.advanceTimersByTime(1000));
    await click(button);
    await answer({ ok: true, value: null });
    await act(async () => vi.advanceTimersByTime(1000));
    expect(button.textContent).toBe("Copied");
    await act(async () => vi.advanceTimersByTime(200));
    expect(button.textContent).toBe("Copy transcript");
    view.unmount();
  });

  it("claims nothing when the clipboard refused", async () => {
    const view = await render(<CopyButton text="x" />);
    const button = view.container.querySelector("button") as HTMLButtonElement;
    await click(button);
    await answer({ ok: false, error: "operation clipboard|write_text is not allowed" });
    expect(button.textContent).toBe("Copy");
    view.unmount();
  });
});

describe("error notice", () => {
  it.each([null, undefined, ""])("renders nothing for %j", async (error) => {
    const view = await render(<ErrorNotice error={error} />);
    expect(view.container.innerHTML).toBe("");
    view.unmount();
  });

  it("shows the text in an alert, then the caller's extra content", async () => {
    const view = await render(
      <ErrorNotice error="Network error: timed out">
        <button>Retry</button>
      </ErrorNotice>,
    );
    expect(view.container.innerHTML).toBe(
      '<div role="alert" class="notice err selectable">Network error: timed out<button>Retry</button></div>',
    );
    view.unmount();
  });
});

describe("level meter", () => {
  it.each([
    [0, "0%"],
    [0.1, "85%"],
    [1, "100%"],
  ])("level %d fills %s, hidden from assistive technology", async (level, width) => {
    const view = await render(<LevelMeter level={level} />);
    const meter = view.container.querySelector(".meter") as HTMLElement;
    expect(meter.getAttribute("aria-hidden")).toBe("true");
    expect(parseFloat((meter.firstElementChild as HTMLElement).style.width)).toBeCloseTo(parseFloat(width), 6);
    view.unmount();
  });
});
