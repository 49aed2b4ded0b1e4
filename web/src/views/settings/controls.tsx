// The controls of the settings view and the desktop card, and the rule by which each saves:
// selects and switches at once, text fields when they are left with a changed value.

import { useId, type ReactNode } from "react";
import type { Settings } from "../../bridge/types";
import type { Draft } from "./draft";

type TextKey = { [K in keyof Settings]: Settings[K] extends string ? K : never }[keyof Settings];
type BoolKey = { [K in keyof Settings]: Settings[K] extends boolean ? K : never }[keyof Settings];

export function Field({ label, children, note }: { label: ReactNode; children: (id: string) => ReactNode; note?: ReactNode }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {note !== undefined && <p className="note muted">{note}</p>}
    </div>
  );
}

export function TextSetting({
  d,
  field,
  label,
  placeholder,
  spellCheck = true,
  note,
}: {
  d: Draft;
  field: TextKey;
  label: ReactNode;
  placeholder?: string;
  spellCheck?: boolean;
  note?: ReactNode;
}) {
  return (
    <Field label={label} note={note}>
      {(id) => (
        <input
          id={id}
          type="text"
          value={d.draft[field] ?? ""}
          placeholder={placeholder}
          spellCheck={spellCheck}
          autoComplete="off"
          onChange={(e) => d.edit({ [field]: e.target.value })}
          onBlur={() => {
            if (d.draft && d.saved && d.draft[field] !== d.saved[field]) d.commit();
          }}
        />
      )}
    </Field>
  );
}

export interface Choice<V extends string | number = string> {
  value: V;
  label: string;
}

export function SelectSetting<K extends keyof Settings>({
  d,
  field,
  label,
  choices,
  disabled,
  note,
}: {
  d: Draft;
  field: K;
  label: ReactNode;
  choices: ReadonlyArray<Choice<Settings[K] & (string | number)>>;
  disabled?: boolean;
  note?: ReactNode;
}) {
  const value = d.draft[field];
  return (
    <Field label={label} note={note}>
      {(id) => (
        <select
          id={id}
          value={String(value)}
          disabled={disabled}
          onChange={(e) => {
            const choice = choices.find((c) => String(c.value) === e.target.value);
            if (choice) d.commit({ [field]: choice.value } as Partial<Settings>);
          }}
        >
          {choices.map((c) => (
            <option key={String(c.value)} value={String(c.value)}>
              {c.label}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}

export function Switch({
  label,
  checked,
  onChange,
  disabled,
  note,
}: {
  label: ReactNode;
  checked: boolean;
  onChange(on: boolean): void;
  disabled?: boolean;
  note?: ReactNode;
}) {
  const id = useId();
  return (
    <div className="switch-row">
      <input
        id={id}
        type="checkbox"
        role="switch"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <label htmlFor={id}>{label}</label>
      {note !== undefined && <p className="note muted">{note}</p>}
    </div>
  );
}

export function SwitchSetting({ d, field, label, note, disabled }: { d: Draft; field: BoolKey; label: ReactNode; note?: ReactNode; disabled?: boolean }) {
  return (
    <Switch label={label} checked={d.draft[field]} disabled={disabled} note={note} onChange={(on) => d.commit({ [field]: on })} />
  );
}

export function Card({ title, lead, children }: { title: string; lead?: string; children: ReactNode }) {
  return (
    <section className="settings-card" aria-label={title}>
      <h2>{title}</h2>
      {lead && <p className="muted">{lead}</p>}
      {children}
    </section>
  );
}
