import { describe, expect, it } from "vitest";
import { createApi, type Api } from "../src/bridge/api";

type Call = [cmd: string, args: Record<string, unknown> | undefined];

function recordingApi() {
  const calls: Call[] = [];
  const api = createApi(((cmd: string, args?: Record<string, unknown>) => {
    calls.push([cmd, args]);
    return Promise.resolve(null);
  }) as never);
  return { api, calls };
}

const settings = { provider: "anthropic" } as never;
const request = { request_id: "r1", tier: "fast", messages: [] } as never;
const options = { session_id: "s1", mic: true, system: false, persist: true, consent: true };

// Every command, with the argument keys the core reads.
const table: Array<[string, (api: Api) => Promise<unknown>, string, Record<string, unknown>]> = [
  ["settingsGet", (a) => a.settingsGet(), "settings_get", {}],
  ["settingsSet", (a) => a.settingsSet(settings), "settings_set", { settings }],
  ["keyStatus", (a) => a.keyStatus("openai"), "key_status", { provider: "openai" }],
  ["keyHint", (a) => a.keyHint("openai"), "key_hint", { provider: "openai" }],
  ["keySet", (a) => a.keySet("anthropic", "sk-1"), "key_set", { provider: "anthropic", key: "sk-1" }],
  ["keyDelete", (a) => a.keyDelete("anthropic"), "key_delete", { provider: "anthropic" }],
  ["aiStream", (a) => a.aiStream(request), "ai_stream", { request }],
  ["claimAutoAnswer", (a) => a.claimAutoAnswer(-3), "claim_auto_answer", { segmentId: -3 }],
  ["aiCancel", (a) => a.aiCancel("r1"), "ai_cancel", { requestId: "r1" }],
  ["docPut", (a) => a.docPut("notes", "n1", { t: 1 }), "doc_put", { collection: "notes", id: "n1", data: { t: 1 } }],
  ["docGet", (a) => a.docGet("notes", "n1"), "doc_get", { collection: "notes", id: "n1" }],
  ["docList", (a) => a.docList("notes"), "doc_list", { collection: "notes" }],
  ["docSearch", (a) => a.docSearch("notes", "q"), "doc_search", { collection: "notes", query: "q" }],
  ["docDelete", (a) => a.docDelete("notes", "n1"), "doc_delete", { collection: "notes", id: "n1" }],
  ["segList", (a) => a.segList("s1"), "seg_list", { sessionId: "s1" }],
  ["segSearch", (a) => a.segSearch("q"), "seg_search", { query: "q" }],
  ["segBookmark", (a) => a.segBookmark(7, true), "seg_bookmark", { id: 7, on: true }],
  ["meetingDelete", (a) => a.meetingDelete("s1"), "meeting_delete", { id: "s1" }],
  ["usageSummary", (a) => a.usageSummary(), "usage_summary", {}],
  ["wipeAllData", (a) => a.wipeAllData(), "wipe_all_data", {}],
  ["modelList", (a) => a.modelList(), "model_list", {}],
  ["modelDownload", (a) => a.modelDownload("base.en"), "model_download", { name: "base.en" }],
  ["modelDelete", (a) => a.modelDelete("base.en"), "model_delete", { name: "base.en" }],
  ["captureStart", (a) => a.captureStart(options), "capture_start", { options }],
  ["captureStop", (a) => a.captureStop(), "capture_stop", {}],
  ["captureStatus", (a) => a.captureStatus(), "capture_status", {}],
  ["screenshot", (a) => a.screenshot(), "screenshot_capture", {}],
  ["pickAndExtract", (a) => a.pickAndExtract("resume"), "pick_and_extract", { kind: "resume" }],
  ["saveTextFile", (a) => a.saveTextFile("m.md", "# M"), "save_text_file", { fileName: "m.md", contents: "# M" }],
  ["ttsSpeak", (a) => a.ttsSpeak("Hi"), "tts_speak", { text: "Hi" }],
  ["ttsStop", (a) => a.ttsStop(), "tts_stop", {}],
  ["toggleAssistant", (a) => a.toggleAssistant(), "toggle_assistant", {}],
  ["showMain", (a) => a.showMain(), "show_main", {}],
  ["openPrivacySettings", (a) => a.openPrivacySettings("microphone"), "open_privacy_settings", { pane: "microphone" }],
  ["resourceSnapshot", (a) => a.resourceSnapshot(), "resource_snapshot", {}],
  ["sharingStatus", (a) => a.sharingStatus(), "sharing_status", {}],
  ["clickThroughSet", (a) => a.clickThroughSet(false), "assistant_click_through_set", { on: false }],
  ["clickThroughGet", (a) => a.clickThroughGet(), "assistant_click_through_get", {}],
  ["resetAssistantPosition", (a) => a.resetAssistantPosition(), "assistant_reset_position", {}],
  ["diagRecent", (a) => a.diagRecent(50), "diag_recent", { lines: 50 }],
  ["diagReport", (a) => a.diagReport("assistant", "boom"), "diag_report", { window: "assistant", message: "boom" }],
  ["openLogsFolder", (a) => a.openLogsFolder(), "open_logs_folder", {}],
  ["openLink", (a) => a.openLink("https://example.com"), "open_link", { url: "https://example.com" }],
  ["appInfo", (a) => a.appInfo(), "app_info", {}],
  ["updateCheck", (a) => a.updateCheck(), "update_check", {}],
];

describe("backend API object", () => {
  it.each(table)("%s sends its command with the table's argument keys", async (_m, call, cmd, args) => {
    const { api, calls } = recordingApi();
    await call(api);
    expect(calls).toHaveLength(1);
    expect(calls[0]?.[0]).toBe(cmd);
    expect(calls[0]?.[1] ?? {}).toEqual(args);
  });

  it("has exactly one method per command", () => {
    const { api } = recordingApi();
    expect(Object.keys(api).sort()).toEqual(table.map(([m]) => m).sort());
    expect(new Set(table.map(([, , cmd]) => cmd)).size).toBe(45);
  });
});
