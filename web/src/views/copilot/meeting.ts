// A meeting's record around its capture: made just before the capture starts, removed when
// the start fails, stamped with `ended_at` once when the capture ends, however it ends.

import type { Api } from "../../bridge/api";
import { MEETINGS } from "../../bridge/collections";
import { newId } from "../../bridge/ids";
import type { CaptureStatus } from "../../bridge/types";
import { dateTimeLabel } from "../../format/time";
import type { CaptureStore } from "../../stores";
import { isVoiceSession } from "../../stores/capture";

export interface MeetingRecord {
  title: string;
  started_at: number;
  documents: string[];
  ended_at?: number;
  summary?: string;
}

export interface MeetingForm {
  title: string;
  mic: boolean;
  system: boolean;
  documents: string[];
  consent: boolean;
}

type MeetingApi = Pick<Api, "docPut" | "docGet" | "docDelete" | "captureStart" | "captureStop">;

export const isMeetingCapture = (s: CaptureStatus) => s.active && !isVoiceSession(s.session_id);

export function meetingTitle(typed: string, now: number = Date.now()): string {
  const t = typed.trim();
  return t !== "" ? t : `Meeting, ${dateTimeLabel(now)}`;
}

/** Creates the record, then starts its capture; a failed start leaves no record behind. */
export async function startMeeting(api: MeetingApi, form: MeetingForm): Promise<string> {
  const id = newId();
  const record: MeetingRecord = {
    title: meetingTitle(form.title),
    started_at: Date.now(),
    documents: [...form.documents],
  };
  try {
    await api.docPut(MEETINGS, id, record);
    await api.captureStart({ session_id: id, mic: form.mic, system: form.system, persist: true, consent: form.consent });
  } catch (e) {
    await api.docDelete(MEETINGS, id).catch(() => undefined);
    throw e;
  }
  return id;
}

// Stamps under way in this page, so that Stop and save and the end watcher write once.
const stamping = new Map<string, Promise<void>>();

async function stamp(api: Pick<Api, "docGet" | "docPut">, id: string, at: number): Promise<void> {
  const doc = await api.docGet<MeetingRecord>(MEETINGS, id);
  if (!doc || typeof doc.data?.ended_at === "number") return;
  await api.docPut(MEETINGS, id, { ...doc.data, ended_at: at });
}

/** Writes `ended_at` into the meeting's record unless it has one already. */
export function stampEnded(api: Pick<Api, "docGet" | "docPut">, id: string, at: number = Date.now()): Promise<void> {
  const running = stamping.get(id);
  if (running) return running;
  const p = stamp(api, id, at).finally(() => stamping.delete(id));
  stamping.set(id, p);
  return p;
}

/** Stops the capture and stamps the meeting. */
export async function stopMeeting(api: MeetingApi, id: string): Promise<void> {
  await api.captureStop();
  await stampEnded(api, id);
}

/**
 * Stamps every meeting whose capture stops, whichever control stopped it (the tray, the
 * capture bar, the floating assistant). Run by one window only; returns the unsubscribe.
 */
export function watchMeetingEnd(
  api: Pick<Api, "docGet" | "docPut">,
  capture: Pick<CaptureStore, "store">,
  report: (e: unknown) => void,
): () => void {
  let running = capture.store.get().status;
  return capture.store.subscribe(() => {
    const status = capture.store.get().status;
    const was = running;
    running = status;
    if (isMeetingCapture(was) && (!status.active || status.session_id !== was.session_id)) {
      stampEnded(api, was.session_id).catch(report);
    }
  });
}
