// One method per command of the core. Arguments go out under the camel-case keys that the
// command table reads; replies come back as the core's records.

import type { Bridge } from "./bridge";
import { invoke } from "./page";
import type {
  AiReply,
  AiRequest,
  AppInfo,
  CaptureOptions,
  CaptureStatus,
  Doc,
  ExtractedDocument,
  ModelInfo,
  ResourceSnapshot,
  Segment,
  Settings,
  SharingStatus,
  UpdateInfo,
  UsageSummary,
} from "./types";

type Invoke = Bridge["invoke"];

export function createApi(call: Invoke) {
  return {
    settingsGet: () => call<Settings>("settings_get"),
    settingsSet: (settings: Settings) => call<Settings>("settings_set", { settings }),
    keyStatus: (provider: string) => call<boolean>("key_status", { provider }),
    keyHint: (provider: string) => call<string | null>("key_hint", { provider }),
    keySet: (provider: string, key: string) => call<null>("key_set", { provider, key }),
    keyDelete: (provider: string) => call<null>("key_delete", { provider }),
    aiStream: (request: AiRequest) => call<AiReply>("ai_stream", { request }),
    claimAutoAnswer: (segmentId: number) => call<boolean>("claim_auto_answer", { segmentId }),
    aiCancel: (requestId: string) => call<null>("ai_cancel", { requestId }),
    docPut: <T = unknown>(collection: string, id: string, data: T) =>
      call<Doc<T>>("doc_put", { collection, id, data }),
    docGet: <T = unknown>(collection: string, id: string) =>
      call<Doc<T> | null>("doc_get", { collection, id }),
    docList: <T = unknown>(collection: string) => call<Doc<T>[]>("doc_list", { collection }),
    docSearch: <T = unknown>(collection: string, query: string) =>
      call<Doc<T>[]>("doc_search", { collection, query }),
    docDelete: (collection: string, id: string) => call<null>("doc_delete", { collection, id }),
    segList: (sessionId: string) => call<Segment[]>("seg_list", { sessionId }),
    segSearch: (query: string) => call<Segment[]>("seg_search", { query }),
    segBookmark: (id: number, on: boolean) => call<null>("seg_bookmark", { id, on }),
    meetingDelete: (id: string) => call<null>("meeting_delete", { id }),
    usageSummary: () => call<UsageSummary>("usage_summary"),
    wipeAllData: () => call<null>("wipe_all_data"),
    modelList: () => call<ModelInfo[]>("model_list"),
    modelDownload: (name: string) => call<null>("model_download", { name }),
    modelDelete: (name: string) => call<null>("model_delete", { name }),
    captureStart: (options: CaptureOptions) => call<CaptureStatus>("capture_start", { options }),
    captureStop: () => call<CaptureStatus>("capture_stop"),
    captureStatus: () => call<CaptureStatus>("capture_status"),
    screenshot: () => call<string>("screenshot_capture"),
    pickAndExtract: (kind: string) =>
      call<ExtractedDocument | null>("pick_and_extract", { kind }),
    saveTextFile: (fileName: string, contents: string) =>
      call<boolean>("save_text_file", { fileName, contents }),
    ttsSpeak: (text: string) => call<null>("tts_speak", { text }),
    ttsStop: () => call<null>("tts_stop"),
    toggleAssistant: () => call<null>("toggle_assistant"),
    showMain: () => call<null>("show_main"),
    openPrivacySettings: (pane: string) => call<null>("open_privacy_settings", { pane }),
    resourceSnapshot: () => call<ResourceSnapshot>("resource_snapshot"),
    sharingStatus: () => call<SharingStatus>("sharing_status"),
    clickThroughSet: (on: boolean) => call<null>("assistant_click_through_set", { on }),
    clickThroughGet: () => call<boolean>("assistant_click_through_get"),
    resetAssistantPosition: () => call<null>("assistant_reset_position"),
    diagRecent: (lines: number) => call<string[]>("diag_recent", { lines }),
    diagReport: (window: string, message: string) =>
      call<null>("diag_report", { window, message }),
    openLogsFolder: () => call<null>("open_logs_folder"),
    openLink: (url: string) => call<null>("open_link", { url }),
    appInfo: () => call<AppInfo>("app_info"),
    updateCheck: () => call<UpdateInfo | null>("update_check"),
  };
}

export type Api = ReturnType<typeof createApi>;

export const api: Api = createApi(invoke);
