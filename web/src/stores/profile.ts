// The profile text of this page: the résumé and the documents marked "about me", as they
// enter prompts. Rebuilt at start and on every "profile:changed".

import type { Api } from "../bridge/api";
import type { Bridge } from "../bridge/bridge";
import { DOCUMENTS } from "../bridge/collections";
import { documentBlock } from "./blocks";
import { createStore, type Store } from "./store";

export const PROFILE_LIMIT = 30_000;

interface ResumeData {
  text?: string;
}

interface DocumentData {
  title?: string;
  text?: string;
  about_me?: boolean;
}

export function profileText(resume: ResumeData | null | undefined, documents: Array<DocumentData | null | undefined>): string {
  const parts: string[] = [];
  const resumeText = (resume?.text ?? "").trim();
  if (resumeText !== "") parts.push(`<resume>\n${resumeText}\n</resume>`);
  for (const d of documents) {
    const text = (d?.text ?? "").trim();
    if (d?.about_me === true && text !== "") parts.push(documentBlock(d.title ?? "", text));
  }
  return parts.join("\n").slice(0, PROFILE_LIMIT);
}

export interface ProfileStore {
  store: Store<string>;
  /** Start step "profile": the text, then a rebuild on every "profile:changed". */
  load(): Promise<void>;
  /** Tells both pages that the résumé or a document changed. */
  changed(): Promise<void>;
  text(): string;
}

export function createProfileStore(
  api: Pick<Api, "docGet" | "docList">,
  bridge: Pick<Bridge, "listen" | "emit">,
): ProfileStore {
  const store = createStore("");

  async function rebuild(): Promise<void> {
    const [resume, docs] = await Promise.all([
      api.docGet<ResumeData>("resume", "main").catch(() => null),
      api.docList<DocumentData>(DOCUMENTS).catch(() => []),
    ]);
    store.set(profileText(resume?.data, docs.map((d) => d.data)));
  }

  return {
    store,
    async load() {
      await rebuild();
      await bridge.listen("profile:changed", () => void rebuild());
    },
    changed: () => bridge.emit("profile:changed"),
    text: () => store.get(),
  };
}
