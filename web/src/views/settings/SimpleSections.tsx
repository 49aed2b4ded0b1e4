// Sections "Meetings", "Privacy" and "General".

import { PRIVACY_SWITCH, type PlatformWords } from "../../platform/words";
import { Card, SelectSetting, SwitchSetting, TextSetting } from "./controls";
import type { Draft } from "./draft";

export function MeetingsSection({ d }: { d: Draft }) {
  return (
    <Card title="Meetings" lead="What Tolvik does on its own while you are in a call.">
      <SwitchSetting
        d={d}
        field="detect_meetings"
        label="Offer to start a session when a call begins in another app"
        note="Notices when another app starts using your microphone while Zoom, Teams, Webex, Slack, Discord or a browser is running. It only shows a prompt; capture starts when you confirm."
      />
      <SwitchSetting
        d={d}
        field="auto_answer"
        label="Auto answer questions heard in a meeting"
        note="Each detected question is sent to your AI provider and uses tokens."
      />
    </Card>
  );
}

/** The privacy note, which names the Dock icon only as the settings have it. */
export function privacyNote(showInDock: boolean, w: PlatformWords): string {
  const presence = showInDock
    ? `Its ${w.menuBar} icon shows a REC mark during capture.`
    : `Tolvik lives in the ${w.menuBar} and has no ${w.dock} icon; its ${w.menuBar} icon shows a REC mark during capture.`;
  return `${w.texts.privacyEffect} ${presence} ${w.texts.privacyCaveat}`;
}

export function PrivacySection({ d, words }: { d: Draft; words: PlatformWords }) {
  return (
    <Card title="Privacy" lead="How Tolvik appears in screen shares and recordings.">
      <SwitchSetting
        d={d}
        field="hide_from_capture"
        label={PRIVACY_SWITCH}
        note={privacyNote(d.draft.show_in_dock, words)}
      />
    </Card>
  );
}

const THEMES = [
  { value: "dark", label: "Dark" },
  { value: "light", label: "Light" },
];

export function GeneralSection({ d }: { d: Draft }) {
  return (
    <Card title="General" lead="Your name, appearance and keyboard shortcut.">
      <TextSetting d={d} field="user_name" label="Your name (optional)" />
      <SelectSetting d={d} field="theme" label="Theme" choices={THEMES} />
      <TextSetting
        d={d}
        field="shortcut"
        label="Global shortcut to show or hide the floating assistant"
        spellCheck={false}
        note="Example: CmdOrCtrl+Shift+Space. Leave empty to turn the shortcut off."
      />
    </Card>
  );
}
