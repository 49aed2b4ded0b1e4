// Records as the core sends them, for tests.

import type { Settings } from "../src/bridge/types";

/** A whole settings record with the given fields changed. */
export function settingsRecord(overrides: Partial<Settings> = {}): Settings {
  return {
    provider: "anthropic",
    anthropic_workspace_id: "",
    openai_fast_model: "",
    openai_deep_model: "",
    openai_base_url: "",
    fast_model: "claude-fast",
    deep_model: "claude-deep",
    fast_effort: "",
    deep_effort: "",
    response_style: "",
    theme: "light",
    whisper_model: "base.en",
    language: "en",
    capture_mic: true,
    capture_system: true,
    shortcut: "CmdOrCtrl+Shift+Space",
    request_timeout_secs: 60,
    user_name: "",
    hide_from_capture: false,
    auto_answer: false,
    detect_meetings: true,
    assistant_opacity: 100,
    assistant_font_size: 14,
    show_in_dock: true,
    show_menu_bar_icon: true,
    assistant_always_on_top: true,
    assistant_all_spaces: true,
    assistant_focus_on_show: false,
    click_through_shortcut: "CmdOrCtrl+Shift+X",
    detect_interval_secs: 5,
    diagnostic_logging: false,
    ...overrides,
  };
}
