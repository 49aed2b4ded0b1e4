// Page services on the stand-in core, for the chat and the record views: the stores are
// loaded, the AI helper is the real one, and reported failures are collected. Views are
// rendered under them with `renderWith`.

import { createElement, type ReactElement } from "react";
import { afterEach, vi } from "vitest";
import { createAiRequester } from "../src/chat/request";
import { ServicesContext, type PageServices } from "../src/chat/services";
import { createCaptureStore, createProfileStore, createSettingsStore } from "../src/stores";
import { fakeCore, settle, type Handler } from "./fakeCore";
import { settingsRecord } from "./records";
import { render, type Rendered } from "./render";
import type { AiRequest, Settings } from "../src/bridge/types";

export interface Stored {
  [collection: string]: Map<string, unknown>;
}

/** A core with the stored-record commands on an in-memory table, plus the given handlers. */
export function recordCore(handlers: Record<string, Handler | undefined> = {}, settings: Partial<Settings> = {}) {
  const rows = new Map<string, { data: unknown; created_at: number; updated_at: number }>();
  let clock = 1_700_000_000_000;
  const key = (a: Record<string, unknown>) => `${String(a.collection)}/${String(a.id)}`;
  const doc = (k: string) => {
    const r = rows.get(k);
    if (!r) return null;
    const [collection, id] = k.split("/");
    return { id, collection, ...r };
  };
  let record = settingsRecord(settings);
  const core = fakeCore({
    settings_get: () => record,
    settings_set: (a) => (record = a.settings as Settings),
    capture_status: () => ({ active: false, session_id: "", mic: false, system: false, started_at: 0 }),
    app_info: () => ({ version: "1.0.3", os: "linux", arch: "x86_64" }),
    doc_put: (a) => {
      const k = key(a);
      const now = (clock += 1000);
      rows.set(k, { data: a.data, created_at: rows.get(k)?.created_at ?? now, updated_at: now });
      return doc(k);
    },
    doc_get: (a) => doc(key(a)),
    doc_list: (a) =>
      [...rows.keys()]
        .filter((k) => k.startsWith(`${String(a.collection)}/`))
        .map(doc)
        .sort((x, y) => (y?.updated_at ?? 0) - (x?.updated_at ?? 0)),
    doc_delete: (a) => void rows.delete(key(a)),
    ai_cancel: () => null,
    claim_auto_answer: () => true,
    ...handlers,
  });
  return {
    core,
    /** The stored data of a record, or undefined. */
    stored: (collection: string, id: string) => rows.get(`${collection}/${id}`)?.data,
    put: (collection: string, id: string, data: unknown) => rows.set(`${collection}/${id}`, { data, created_at: 1, updated_at: (clock += 1000) }),
  };
}

/** An AI request the view sent, held open until the test answers or fails it. */
export interface Stream {
  request: AiRequest;
  resolve(v: unknown): void;
  reject(e: unknown): void;
}

/** An `ai_stream` handler that keeps every request in `streams`, in the order sent. */
export function aiStreams() {
  const streams: Stream[] = [];
  const ai_stream: Handler = (a) =>
    new Promise((resolve, reject) => streams.push({ request: a.request as AiRequest, resolve, reject }));
  return { streams, ai_stream };
}

export interface Op {
  name: string;
  args: Record<string, unknown>;
}

/**
 * The stand-in core does not take shell operations: they are answered here, recorded in
 * `ops`, message dialogs with `dialogAnswer` (Yes unless changed).
 */
export async function services(
  core: ReturnType<typeof fakeCore>,
  label = "main",
): Promise<PageServices & { reported: unknown[]; ops: Op[]; dialogAnswer: { yes: boolean } }> {
  const { api, bridge: real } = core.window(label);
  const ops: Op[] = [];
  const dialogAnswer = { yes: true };
  const bridge = {
    ...real,
    op: async <T,>(name: string, args: Record<string, unknown> = {}) => {
      ops.push({ name, args });
      return (name === "dialog|message" ? dialogAnswer.yes : null) as T;
    },
  };
  const settings = createSettingsStore(api, bridge, () => null);
  const capture = createCaptureStore(api, bridge);
  const profile = createProfileStore(api, bridge);
  const reported: unknown[] = [];
  await Promise.all([settings.load(), capture.load(), profile.load()]);
  await settle();
  return {
    api,
    bridge,
    settings,
    capture,
    profile,
    aiRequest: createAiRequester(api, bridge),
    report: vi.fn((e: unknown) => void reported.push(e)),
    reported,
    ops,
    dialogAnswer,
  };
}

const mounted = new Set<Rendered>();
afterEach(() => {
  for (const view of mounted) view.unmount();
  mounted.clear();
});

/**
 * Renders `element` under `svc`. A view still shown when the test ends is unmounted then;
 * one unmounted by the test itself is not unmounted again.
 */
export async function renderWith(svc: PageServices, element: ReactElement): Promise<Rendered> {
  const view = await render(createElement(ServicesContext.Provider, { value: svc }, element));
  mounted.add(view);
  return {
    container: view.container,
    unmount: () => {
      mounted.delete(view);
      view.unmount();
    },
  };
}
