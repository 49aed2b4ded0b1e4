// The capture state of this page: the core's capture status, the input levels, the
// transcript of the current session and the reference documents of the current meeting.

import type { Api } from "../bridge/api";
import type { Bridge } from "../bridge/bridge";
import { DOCUMENTS, MEETINGS } from "../bridge/collections";
import { newId } from "../bridge/ids";
import type { AudioLevel, CaptureStatus, TranscriptSegment } from "../bridge/types";
import { documentBlock } from "./blocks";
import { createStore, useStoreSlice, type Store } from "./store";

/** A transcript segment as the store holds it; `seg_list` adds the bookmark flag. */
export type StoreSegment = TranscriptSegment & { bookmarked?: boolean };

export interface CaptureState {
  status: CaptureStatus;
  levels: { mic: number; system: number };
  segments: StoreSegment[];
  docs: string;
  error: string;
}

export const DOCS_BUDGET = 60_000;
export const VOICE_PREFIX = "voice:";
/** How long a stopped voice question waits for its last segment. */
export const VOICE_TAIL_MS = 120;

export const IDLE_STATUS: CaptureStatus = {
  active: false,
  session_id: "",
  mic: false,
  system: false,
  started_at: 0,
};

export function initialCapture(): CaptureState {
  return { status: IDLE_STATUS, levels: { mic: 0, system: 0 }, segments: [], docs: "", error: "" };
}

export const isVoiceSession = (id: string) => id.startsWith(VOICE_PREFIX);

/**
 * The segment list with `seg` added in `start_ms` order (equal starts keep their order of
 * arrival), or the same list when a segment with its id is already there.
 */
export function insertSegment(list: StoreSegment[], seg: StoreSegment): StoreSegment[] {
  if (list.some((s) => s.id === seg.id)) return list;
  return [...list, seg].sort((a, b) => a.start_ms - b.start_ms);
}

interface MeetingDocument {
  title?: string;
  text?: string;
}

/** The documents as prompt blocks within the 60,000-character budget, in their order. */
export function documentBlocks(docs: Array<MeetingDocument | null | undefined>): string {
  let budget = DOCS_BUDGET;
  const blocks: string[] = [];
  for (const d of docs) {
    if (!d || budget <= 0) continue;
    const text = (d.text ?? "").slice(0, budget);
    budget -= text.length;
    blocks.push(documentBlock(d.title ?? "", text));
  }
  return blocks.join("\n");
}

export interface CaptureStore {
  store: Store<CaptureState>;
  /** The session whose segments the store holds. */
  currentSession(): string;
  /** Start step "capture": the core's status, its session, then the four listeners. */
  load(): Promise<void>;
  patchSegment(id: number, fields: Partial<StoreSegment>): void;
  /** Starts a microphone-only question; resolves to its stop function. */
  startVoice(): Promise<() => Promise<string>>;
  current(): CaptureState;
  /** The core's capture status in a view, which level events alone do not re-render. */
  useStatus(): CaptureStatus;
}

type CaptureApi = Pick<Api, "captureStatus" | "captureStart" | "captureStop" | "segList" | "docGet">;

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createCaptureStore(api: CaptureApi, bridge: Pick<Bridge, "listen">): CaptureStore {
  const store = createStore<CaptureState>(initialCapture());
  let session = "";

  const patch = (fields: Partial<CaptureState>) => store.set((s) => ({ ...s, ...fields }));

  async function meetingDocs(id: string): Promise<string> {
    const meeting = await api.docGet<{ documents?: string[] }>(MEETINGS, id).catch(() => null);
    const ids = Array.isArray(meeting?.data?.documents) ? meeting.data.documents : [];
    const docs = await Promise.all(
      ids.map((d) => api.docGet<MeetingDocument>(DOCUMENTS, d).then((r) => r?.data ?? null, () => null)),
    );
    return documentBlocks(docs);
  }

  async function loadDocs(id: string): Promise<void> {
    const docs = await meetingDocs(id);
    if (session === id) patch({ docs });
  }

  async function loadSession(id: string): Promise<void> {
    if (id === "" || id === session) return;
    session = id;
    if (isVoiceSession(id)) {
      patch({ segments: [] });
      return;
    }
    // The previous meeting's lines go at once; lines heard while the stored ones load stay.
    patch({ segments: [], docs: "" });
    const stored: StoreSegment[] = await api.segList(id).catch(() => []);
    if (session !== id) return;
    patch({ segments: store.get().segments.reduce(insertSegment, stored) });
    await loadDocs(id);
  }

  function onState(status: CaptureStatus): void {
    store.set((s) => ({ ...s, status, levels: status.active ? s.levels : { mic: 0, system: 0 } }));
    if (status.active) void loadSession(status.session_id);
  }

  function onLevel(l: AudioLevel): void {
    if (l.source !== "mic" && l.source !== "system") return;
    store.set((s) => ({ ...s, levels: { ...s.levels, [l.source]: l.level } }));
  }

  function onSegment(seg: TranscriptSegment): void {
    if (seg.session_id === session) {
      const segments = insertSegment(store.get().segments, seg);
      if (segments !== store.get().segments) patch({ segments });
      return;
    }
    // The first segment of a session that is not current yet (its "capture:state" may still
    // be on its way): the session becomes current with this segment alone, and a meeting's
    // documents are loaded, since the state that follows finds the session already current.
    session = seg.session_id;
    patch({ segments: [seg] });
    if (!isVoiceSession(seg.session_id)) void loadDocs(seg.session_id);
  }

  return {
    store,
    currentSession: () => session,
    async load() {
      const status = await api.captureStatus();
      patch({ status });
      if (status.active) await loadSession(status.session_id);
      await bridge.listen<CaptureStatus>("capture:state", (e) => onState(e.payload));
      await bridge.listen<AudioLevel>("audio:level", (e) => onLevel(e.payload));
      await bridge.listen<TranscriptSegment>("transcript:segment", (e) => onSegment(e.payload));
      await bridge.listen<string>("capture:error", (e) => patch({ error: String(e.payload) }));
    },
    patchSegment(id, fields) {
      store.set((s) => ({
        ...s,
        segments: s.segments.map((seg) => (seg.id === id ? { ...seg, ...fields } : seg)),
      }));
    },
    async startVoice() {
      const id = VOICE_PREFIX + newId();
      // The question's session becomes current only once the core has started it: a start
      // that fails (a meeting may be running) must leave that meeting's transcript as it is.
      await api.captureStart({ session_id: id, mic: true, system: false, persist: false, consent: true });
      if (session === id) {
        // Its state or first segment came first and already made it current.
        patch({ error: "" });
      } else {
        session = id;
        patch({ segments: [], error: "" });
      }
      return async () => {
        await api.captureStop();
        await delay(VOICE_TAIL_MS);
        return store
          .get()
          .segments.filter((s) => s.session_id === id)
          .map((s) => s.text)
          .join(" ")
          .trim();
      };
    },
    current: () => store.get(),
    useStatus: () => useStoreSlice(store, (s) => s.status),
  };
}
