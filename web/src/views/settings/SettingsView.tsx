// The settings view: the sections, the draft that every control edits, and the view state
// that outlives a change of section (key, models, usage).

import { useCallback, useEffect, useState } from "react";
import type { UsageSummary } from "../../bridge/types";
import { useServices } from "../../chat/services";
import { ErrorNotice } from "../../widgets/ErrorNotice";
import { usePage } from "../shell/deps";
import { useWords } from "../shell/words";
import { AboutSection } from "./AboutSection";
import { DataSection, WIPE_MESSAGE, WIPE_TITLE } from "./DataSection";
import { DesktopCard } from "./DesktopCard";
import { useDraft } from "./draft";
import { ProviderSection } from "./ProviderSection";
import { SECTIONS, SECTION_EVENT, takePendingSection, type SectionId } from "./sections";
import { GeneralSection, MeetingsSection, PrivacySection } from "./SimpleSections";
import { TranscriptionSection } from "./TranscriptionSection";
import { useKey } from "./useKey";
import { useModels } from "./useModels";
import { confirmWarning } from "../../bridge/confirm";

function useSection(): [SectionId, (id: SectionId) => void] {
  const [section, setSection] = useState<SectionId>(() => takePendingSection() ?? "provider");
  useEffect(() => {
    const take = () => {
      const id = takePendingSection();
      if (id) setSection(id);
    };
    take(); // asked for between the first render and now
    window.addEventListener(SECTION_EVENT, take);
    return () => window.removeEventListener(SECTION_EVENT, take);
  }, []);
  return [section, setSection];
}

export function SettingsView() {
  const { api, bridge, settings, capture, profile } = usePage();
  const words = useWords();
  const d = useDraft(settings);
  const [section, setSection] = useSection();
  const [usage, setUsage] = useState<UsageSummary | null>(null);
  const capturing = capture.useStatus().active;

  const loadUsage = useCallback(() => void api.usageSummary().then(setUsage), [api]);
  useEffect(loadUsage, [loadUsage]);

  const { aiRequest } = useServices();
  const key = useKey(api, aiRequest, d.saved.provider, () => d.draft.provider, words, loadUsage);
  const models = useModels(api, settings, () => d.draft.whisper_model, d.commit, d.setError);

  const wipe = async () => {
    if (!(await confirmWarning(bridge, WIPE_TITLE, WIPE_MESSAGE))) return;
    await api.wipeAllData();
    // The résumé and documents are gone: both pages rebuild their profile text.
    await profile.changed();
    loadUsage();
  };

  return (
    <section className="view settings-view">
      <header className="view-head">
        <div>
          <h1>Settings</h1>
          <p className="muted">Changes save as you make them.</p>
        </div>
      </header>
      <ErrorNotice error={d.error} />
      <nav className="settings-nav" aria-label="Settings sections">
        {SECTIONS.map((s) => (
          <button
            key={s.id}
            type="button"
            className={section === s.id ? "current" : undefined}
            aria-current={section === s.id ? "page" : undefined}
            onClick={() => setSection(s.id)}
          >
            {s.label}
          </button>
        ))}
      </nav>
      <div className="settings-body">
        {section === "provider" && <ProviderSection d={d} k={key} words={words} />}
        {section === "transcription" && (
          <TranscriptionSection d={d} models={models} capturing={capturing} api={api} words={words} />
        )}
        {section === "meetings" && <MeetingsSection d={d} />}
        {section === "privacy" && <PrivacySection d={d} words={words} />}
        {section === "desktop" && <DesktopCard d={d} api={api} bridge={bridge} words={words} />}
        {section === "general" && <GeneralSection d={d} />}
        {section === "data" && <DataSection usage={usage} onWipe={() => void wipe()} thisComputer={words.thisComputer} />}
        {section === "about" && <AboutSection api={api} op={bridge.op} />}
      </div>
    </section>
  );
}
