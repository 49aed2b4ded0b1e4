// Section "AI provider": the provider, its API key and its models.

import { ANSWER_STYLES } from "../../prompts/styles";
import type { PlatformWords } from "../../platform/words";
import { Card, Field, SelectSetting, TextSetting } from "./controls";
import { timeoutFromText, type Draft } from "./draft";
import type { KeyState } from "./useKey";

export const EFFORTS = ["low", "medium", "high", "xhigh", "max", "none"] as const;
const EFFORT_CHOICES = EFFORTS.map((e) => ({ value: e, label: e }));
const PROVIDERS = [
  { value: "anthropic", label: "Claude (Anthropic)" },
  { value: "openai", label: "OpenAI" },
];
const STYLE_CHOICES = ANSWER_STYLES.map((s) => ({ value: s.id, label: s.label }));
const KEY_START: Record<string, string> = { anthropic: "sk-ant-", openai: "sk-" };

export function providerName(provider: string): string {
  return provider === "openai" ? "OpenAI" : "Anthropic";
}

export function keyPlaceholder(provider: string, hint: string | null): string {
  if (hint !== null) return `Key ending ${hint} is saved. Paste a new one to replace it.`;
  return `${KEY_START[provider] ?? KEY_START.anthropic}…`;
}

function KeyBlock({ provider, k, words, onSave }: { provider: string; k: KeyState; words: PlatformWords; onSave(): void }) {
  const name = providerName(provider);
  return (
    <div className="key-block">
      <p>
        Your own {name} API key. Stored in the {words.os} {words.keychain}, never in a file, and never shown again after
        saving. Questions, transcripts and resumes you send go to {name}.
      </p>
      <div className="key-row">
        <input
          type="password"
          aria-label="API key"
          value={k.input}
          placeholder={keyPlaceholder(provider, k.hint)}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => k.setInput(e.target.value)}
        />
        <button type="button" className="primary" disabled={k.input.trim() === ""} onClick={onSave}>
          Save
        </button>
      </div>
      <div className="key-row">
        {k.saved ? (
          <span className="tag" data-tip="Last four characters of the saved key">
            Key saved, ending {k.hint}
          </span>
        ) : (
          <span className="tag">No key</span>
        )}
        <button type="button" disabled={!k.saved} onClick={k.test}>
          Test connection
        </button>
        <button type="button" disabled={!k.saved} onClick={k.remove}>
          Remove key
        </button>
      </div>
      {k.message !== "" && (
        <p className="key-message selectable" role="status">
          {k.message}
        </p>
      )}
    </div>
  );
}

export function ProviderSection({ d, k, words }: { d: Draft; k: KeyState; words: PlatformWords }) {
  const draft = d.draft;
  const openai = draft.provider === "openai";
  return (
    <Card title="AI provider" lead="Which service answers your questions, and its API key and models.">
      <SelectSetting d={d} field="provider" label="Provider" choices={PROVIDERS} />
      <KeyBlock provider={draft.provider} k={k} words={words} onSave={k.save} />
      {openai ? (
        <>
          <TextSetting d={d} field="openai_fast_model" label="Fast model (regular answers)" placeholder="Model ID" spellCheck={false} />
          <TextSetting
            d={d}
            field="openai_deep_model"
            label="Deep model (analysis, summaries, feedback)"
            placeholder="Model ID"
            spellCheck={false}
          />
          <TextSetting d={d} field="openai_base_url" label="API base URL" spellCheck={false} />
          <p className="note muted">
            Type the model IDs exactly as your OpenAI account lists them; they are sent as typed. Change the base URL only
            for an OpenAI-compatible service.
          </p>
        </>
      ) : (
        <>
          <TextSetting
            d={d}
            field="anthropic_workspace_id"
            label="Workspace ID (only if your key is not tied to one workspace)"
            placeholder="Leave empty for a workspace-scoped key"
            spellCheck={false}
          />
          <p className="note muted">
            If Test connection says the key "is not scoped to a workspace", paste the workspace ID from the Anthropic
            Console here, or create a key inside a workspace.
          </p>
          <div className="field-pair">
            <TextSetting d={d} field="fast_model" label="Fast model (regular answers)" spellCheck={false} />
            <SelectSetting d={d} field="fast_effort" label="Effort" choices={EFFORT_CHOICES} />
          </div>
          <div className="field-pair">
            <TextSetting d={d} field="deep_model" label="Deep model (analysis, summaries, feedback)" spellCheck={false} />
            <SelectSetting d={d} field="deep_effort" label="Effort" choices={EFFORT_CHOICES} />
          </div>
          <p className="note muted">
            Model names are sent as typed. Choose effort "none" for a model that does not accept the effort setting.
          </p>
        </>
      )}
      <SelectSetting d={d} field="response_style" label="Default response style" choices={STYLE_CHOICES} />
      <Field label="Request timeout (seconds)">
        {(id) => (
          <input
            id={id}
            type="number"
            min={10}
            max={600}
            value={draft.request_timeout_secs}
            onChange={(e) => d.edit({ request_timeout_secs: timeoutFromText(e.target.value) })}
            onBlur={() => d.commit()}
          />
        )}
      </Field>
    </Card>
  );
}
