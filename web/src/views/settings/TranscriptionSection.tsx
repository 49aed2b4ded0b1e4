// Section "Transcription": the speech models, the language and the default sources.

import type { Api } from "../../bridge/api";
import type { PlatformWords } from "../../platform/words";
import { PermissionButtons } from "../../widgets/PermissionButtons";
import { Card, SwitchSetting, TextSetting } from "./controls";
import type { Draft } from "./draft";
import { progressText, type Models } from "./useModels";

export function TranscriptionSection({
  d,
  models,
  capturing,
  api,
  words,
}: {
  d: Draft;
  models: Models;
  capturing: boolean;
  api: Api;
  words: PlatformWords;
}) {
  const draft = d.draft;
  const busy = models.download !== null;
  return (
    <Card
      title="Transcription"
      lead={`Speech models, language and audio sources. Speech is recognized on ${words.thisComputer}.`}
    >
      <p className="note muted">
        Speech is recognized on {words.thisComputer} with Whisper. A model is downloaded once from Hugging Face, then works
        offline. Larger models are more accurate and slower.
      </p>
      <table className="models">
        <tbody>
          {models.list.map((m) => (
            <tr key={m.name}>
              <td>
                <span className="model-name">{m.name}</span> <span className="muted">· {m.size_mb} MB</span>
              </td>
              <td className="model-actions">
                {models.download?.name === m.name ? (
                  <span className="progress">{progressText(models.download)}</span>
                ) : m.installed ? (
                  <>
                    {draft.whisper_model === m.name ? (
                      <span className="tag">In use</span>
                    ) : (
                      <button type="button" onClick={() => d.commit({ whisper_model: m.name })}>
                        Use
                      </button>
                    )}
                    <button type="button" disabled={capturing} onClick={() => models.remove(m.name)}>
                      Delete
                    </button>
                  </>
                ) : (
                  <button type="button" disabled={busy} onClick={() => models.start(m.name)}>
                    Download
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <TextSetting d={d} field="language" label='Spoken language (code, or "auto")' spellCheck={false} />
      <SwitchSetting d={d} field="capture_mic" label="Capture microphone by default" />
      <SwitchSetting d={d} field="capture_system" label="Capture system audio by default" />
      <p className="note muted">Names ending in ".en" understand English only. Language applies to the other models.</p>
      <PermissionButtons api={api} buttons={words.texts.settingsPanes} />
    </Card>
  );
}
