// Section "Desktop": how Tolvik behaves as a desktop app. Every setting it changes is saved
// through the settings view's commit.

import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Api } from "../../bridge/api";
import type { Bridge } from "../../bridge/bridge";
import { errorText } from "../../bridge/errors";
import type { ResourceSnapshot, SharingStatus } from "../../bridge/types";
import { shortcutLabel } from "../../format/shortcut";
import { uptime } from "../../format/time";
import type { PlatformWords } from "../../platform/words";
import { useListen } from "../shell/useListen";
import { Field, Switch, SwitchSetting } from "./controls";
import type { Draft } from "./draft";

export const POLL_MS = 2000;
export const INTERVALS = [2, 4, 10, 30, 60] as const;
type Tone = "on" | "warn" | "idle";

function SubCard({ n, title, status, tone, description, children }: {
  n: string;
  title: string;
  status: string;
  tone: Tone;
  description: string;
  children: ReactNode;
}) {
  return (
    <section className="sub-card" aria-label={title}>
      <header>
        <span className="sub-card-n">{n}</span>
        <h3>{title}</h3>
        <span className={`badge tone-${tone}`}>{status}</span>
      </header>
      <p className="muted">{description}</p>
      {children}
    </section>
  );
}

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="fact">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

export function sharingBadge(s: SharingStatus | null): { text: string; tone: Tone } {
  if (!s) return { text: "Checking", tone: "idle" };
  if (s.call_app) return { text: `In a call: ${s.call_app}`, tone: "on" };
  return { text: "No call detected", tone: "idle" };
}

const capitalise = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export function presenceBadge(dock: boolean, menuBarIcon: boolean, w: PlatformWords): string {
  if (!dock) return `${capitalise(w.menuBar)} only`;
  return menuBarIcon ? `${capitalise(w.dock)} and ${w.menuBar}` : `${capitalise(w.dock)} only`;
}

export const captureRunning = (s: ResourceSnapshot | null) =>
  s?.tasks.some((t) => t.name === "Audio capture" && t.active) ?? false;

/** The card's live data: sharing status, click-through flag and the 2-second poll. */
function useDesktopState(api: Api) {
  const [sharing, setSharing] = useState<SharingStatus | null>(null);
  const [sharingError, setSharingError] = useState("");
  const [checking, setChecking] = useState(false);
  const [snapshot, setSnapshot] = useState<ResourceSnapshot | null>(null);
  const [logLines, setLogLines] = useState<string[]>([]);
  const [clickThrough, setClickThrough] = useState(false);
  const shown = useRef(true);

  const refresh = () => {
    setChecking(true);
    setSharingError("");
    api
      .sharingStatus()
      .then(
        (s) => void (shown.current && setSharing(s)),
        (e: unknown) => void (shown.current && setSharingError(errorText(e))),
      )
      .finally(() => void (shown.current && setChecking(false)));
  };

  useEffect(() => {
    shown.current = true;
    refresh();
    void api.clickThroughGet().then((on) => void (shown.current && setClickThrough(on === true)));
    const poll = () =>
      Promise.all([api.resourceSnapshot(), api.diagRecent(5)]).then(
        ([snap, lines]) => {
          if (!shown.current) return;
          setSnapshot(snap);
          setLogLines(lines);
        },
        () => {},
      );
    void poll();
    const timer = setInterval(() => void poll(), POLL_MS);
    return () => {
      shown.current = false;
      clearInterval(timer);
    };
  }, [api]);
  useListen<boolean>("assistant:click-through", (on) => setClickThrough(on === true));

  return { sharing, sharingError, checking, snapshot, logLines, clickThrough, refresh };
}

function ClickThroughShortcut({ d }: { d: Draft }) {
  const value = d.draft.click_through_shortcut;
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <Field label="Click-through shortcut" note="For example CmdOrCtrl+Shift+K. Applies when you leave the field.">
      {(id) => (
        <input
          id={id}
          type="text"
          spellCheck={false}
          autoComplete="off"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => {
            if (text === value) return;
            const next = text.trim();
            setText(next);
            d.commit({ click_through_shortcut: next });
          }}
        />
      )}
    </Field>
  );
}

export function DesktopCard({
  d,
  api,
  bridge,
  words,
}: {
  d: Draft;
  api: Api;
  bridge: Pick<Bridge, "listen" | "emit">;
  words: PlatformWords;
}) {
  const live = useDesktopState(api);
  const [toast, setToast] = useState("");
  const draft = d.draft;
  const { sharing, snapshot } = live;
  const badge = sharingBadge(sharing);
  const capturing = captureRunning(snapshot);
  const key = (setting: string) => <kbd className="keycap">{shortcutLabel(setting, words.keys)}</kbd>;
  const fact = <T,>(pick: (s: SharingStatus) => T, show: (v: T) => ReactNode) => (sharing ? show(pick(sharing)) : "…");

  return (
    <div className="desktop-card">
      <header className="desktop-head">
        <h2>Desktop</h2>
        <p className="muted">
          How Tolvik behaves as an app on your {words.computer}. Changes apply straight away.
        </p>
      </header>

      <SubCard
        n="01"
        title="Screen sharing privacy"
        status={badge.text}
        tone={badge.tone}
        description={words.texts.sharingDescription}
      >
        <dl className="facts">
          <Fact label="Microphone used by another app">{fact((s) => s.mic_in_use, (v) => (v ? "Yes" : "No"))}</Fact>
          <Fact label="Tolvik audio capture">
            {fact((s) => s.capturing, (v) => (v ? <span className="red-text">Recording</span> : "Off"))}
          </Fact>
          <Fact label="Tolvik windows in screen shares">
            {fact((s) => s.hidden_from_capture, (v) => (v ? "Asked to be left out" : "Visible in full-screen shares"))}
          </Fact>
        </dl>
        {live.sharingError !== "" && <div className="notice warn">{live.sharingError}</div>}
        <p className="note muted">
          {words.texts.sharingAdvice.map((p, i) => (typeof p === "string" ? p : <strong key={i}>{p.strong}</strong>))}
        </p>
        <div className="button-row">
          <button type="button" onClick={() => void bridge.emit("nav", { view: "workspace" })}>
            Open Personal Workspace
          </button>
          <button type="button" disabled={live.checking} onClick={live.refresh}>
            {live.checking ? "Checking…" : "Refresh status"}
          </button>
        </div>
        <p className="note muted">Private notes in Tolvik's own window, separate from the app you share.</p>
      </SubCard>

      <SubCard
        n="02"
        title={`${capitalise(words.dock)} and ${words.menuBar}`}
        status={presenceBadge(draft.show_in_dock, draft.show_menu_bar_icon, words)}
        tone="on"
        description={`Run Tolvik as a regular app with a ${words.dock} icon, or as a ${words.menuBar} app. Tolvik keeps its real name in ${words.activityMonitor} either way.`}
      >
        <Switch
          label={`Show in the ${words.dock} and the ${words.appSwitcher} app switcher`}
          checked={draft.show_in_dock}
          note={`Off: Tolvik lives in the ${words.menuBar} and stays out of ${words.appSwitcher}. Reopening Tolvik from ${words.launchers} brings the main window back.`}
          onChange={(on) => d.commit({ show_in_dock: on, show_menu_bar_icon: on ? draft.show_menu_bar_icon : true })}
        />
        <SwitchSetting
          d={d}
          field="show_menu_bar_icon"
          label={`Show the ${words.menuBar} icon`}
          disabled={!draft.show_in_dock}
          note={
            draft.show_in_dock
              ? "During capture the icon always shows, with its REC mark."
              : `Needed while Tolvik has no ${words.dock} icon, so you can always reach it.`
          }
        />
      </SubCard>

      <SubCard
        n="03"
        title="Resource management"
        status={capturing ? "Capturing" : "Idle"}
        tone={capturing ? "warn" : "idle"}
        description="Tolvik's own CPU and memory, sampled every 2 seconds while this screen is open, and what it runs in the background."
      >
        {snapshot?.sampled ? (
          <div className="meters">
            <div className="meter-box">
              <span className="meter-label">CPU</span>
              <span className="meter-value">{snapshot.cpu_percent.toFixed(1)}%</span>
              <span className="muted">of one core</span>
            </div>
            <div className="meter-box">
              <span className="meter-label">Memory</span>
              <span className="meter-value">{Math.round(snapshot.memory_mb)} MB</span>
              <span className="muted">this process</span>
            </div>
            <div className="meter-box">
              <span className="meter-label">Running for</span>
              <span className="meter-value">{uptime(snapshot.uptime_secs)}</span>
              <span className="muted">process {snapshot.pid}</span>
            </div>
          </div>
        ) : (
          <p className="note muted">{snapshot ? "This system does not let Tolvik read its own usage." : "Reading usage…"}</p>
        )}
        <p className="note muted">
          Covers the Tolvik core process. The interface runs in a separate system web view process that is not counted
          here.
        </p>
        {snapshot && (
          <ul className="tasks">
            {snapshot.tasks.map((t, i) => (
              <li key={`${i}:${t.name}`}>
                <span className={`dot${t.active ? " lit" : ""}`} aria-hidden="true" />
                <span className="task-name">{t.name}</span> <span className="muted">{t.detail}</span>
              </li>
            ))}
          </ul>
        )}
        <Field
          label="Check for calls every"
          note={
            draft.detect_meetings
              ? "Longer intervals use less power but notice calls later."
              : "Call detection is off in Meetings settings, so nothing runs in the background."
          }
        >
          {(id) => (
            <select
              id={id}
              value={String(draft.detect_interval_secs)}
              disabled={!draft.detect_meetings}
              onChange={(e) => d.commit({ detect_interval_secs: Number(e.target.value) })}
            >
              {INTERVALS.map((s) => (
                <option key={s} value={String(s)}>
                  {s} seconds
                </option>
              ))}
            </select>
          )}
        </Field>
        <SwitchSetting
          d={d}
          field="diagnostic_logging"
          label="Keep a diagnostic log"
          note="Records app events and errors to help fix problems. Never transcripts, answers, documents or keys. Capped at 1 MB."
        />
        <button type="button" onClick={() => api.openLogsFolder().catch((e: unknown) => setToast(errorText(e)))}>
          Open log folder
        </button>
        {live.logLines.length > 0 && (
          <figure className="log-lines">
            <figcaption>Latest log lines</figcaption>
            <pre className="selectable" aria-label="Latest log lines">
              {live.logLines.join("\n")}
            </pre>
          </figure>
        )}
      </SubCard>

      <SubCard
        n="04"
        title="Window switching and focus"
        status={draft.assistant_always_on_top ? "Floating on top" : "Normal window"}
        tone="on"
        description="How the floating assistant sits among your other windows. Both windows reopen where you left them."
      >
        <SwitchSetting d={d} field="assistant_always_on_top" label="Keep the floating assistant above other windows" />
        <SwitchSetting
          d={d}
          field="assistant_all_spaces"
          label={`Show it on every ${words.space} and over full-screen apps`}
          note={
            draft.assistant_all_spaces
              ? `Follows you to every ${words.space}, including full-screen apps.`
              : `Stays on the ${words.space} where you opened it, like a regular window.`
          }
        />
        <SwitchSetting
          d={d}
          field="assistant_focus_on_show"
          label="Take keyboard focus when it opens"
          note={
            draft.assistant_focus_on_show
              ? "Your typing goes to the assistant after the shortcut opens it."
              : "It appears without taking focus, so typing stays in the app you were using. Click it to type."
          }
        />
        <p className="note muted shortcut-note">
          Show or hide: {key(draft.shortcut)} (change it in General).{" "}
          {draft.show_in_dock
            ? `${words.appSwitcher} lists Tolvik while it has a ${words.dock} icon.`
            : `${words.appSwitcher} does not list ${words.menuBar} apps; turn on the ${words.dock} icon in card 02 to include it.`}
        </p>
        <button
          type="button"
          onClick={() =>
            api.resetAssistantPosition().then(
              () => setToast("Floating assistant moved to the top of the screen."),
              (e: unknown) => setToast(errorText(e)),
            )
          }
        >
          Reset assistant position
        </button>
      </SubCard>

      <SubCard
        n="05"
        title="Cursor and pointer"
        status={live.clickThrough ? "Click-through on" : "Clickable"}
        tone={live.clickThrough ? "warn" : "idle"}
        description="Tolvik uses the system pointer everywhere and does not change it. Click-through lets the mouse pass through the floating assistant to the window underneath."
      >
        <Switch
          label="Click-through for the floating assistant"
          checked={live.clickThrough}
          onChange={(on) => void api.clickThroughSet(on).catch((e: unknown) => setToast(errorText(e)))}
          note={
            <>
              While on, you can read the assistant but not click it. Turn it off with {key(draft.click_through_shortcut)} or
              from the {words.menuBar} menu. Resets to off when Tolvik restarts.
            </>
          }
        />
        <ClickThroughShortcut d={d} />
        <ul className="lit-list">
          <li>
            <span className="dot lit" aria-hidden="true" />
            <strong>Keyboard focus outlines</strong> <span className="muted">Shown on every control you reach with Tab</span>
          </li>
          <li>
            <span className="dot lit" aria-hidden="true" />
            <strong>Tooltips</strong> <span className="muted">Drawn inside Tolvik's windows</span>
          </li>
        </ul>
      </SubCard>

      {toast !== "" && (
        <div role="status" className="toast">
          <span className="selectable">{toast}</span>{" "}
          <button type="button" className="link" onClick={() => setToast("")}>
            Dismiss
          </button>
        </div>
      )}
    </div>
  );
}
