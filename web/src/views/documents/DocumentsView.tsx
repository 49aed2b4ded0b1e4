// Documents: reference texts for meetings, uploaded or typed; those marked About me are
// part of the user's profile.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../../bridge/errors";
import { newId } from "../../bridge/ids";
import type { Doc } from "../../bridge/types";
import { useServices } from "../../chat/services";
import { dateTimeLabel } from "../../format/time";
import { ErrorNotice } from "../../widgets/ErrorNotice";
import { pendingSave } from "./pending";
import { titleFromFileName, wordCount } from "./words";
import "./records.css";
import { confirmWarning } from "../../bridge/confirm";

export const DOCUMENTS = "documents";
export const SAVE_DELAY_MS = 400;
const UNTITLED = "Untitled document";
const UPLOADED = "Uploaded";
const MANUAL = "Created manually";

export interface DocumentData {
  title: string;
  text: string;
  source: string;
  about_me?: boolean;
}

interface Editor {
  title: string;
  text: string;
  aboutMe: boolean;
}

const editorOf = (d: Partial<DocumentData>): Editor => ({
  title: d.title ?? "",
  text: d.text ?? "",
  aboutMe: d.about_me === true,
});

export function DocumentsView() {
  const { api, bridge, profile, report } = useServices();
  const [docs, setDocs] = useState<Doc<DocumentData>[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [editor, setEditor] = useState<Editor>({ title: "", text: "", aboutMe: false });
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState("");

  const listRef = useRef(docs);
  const editorRef = useRef(editor);
  const selectedRef = useRef(selected);
  const reloads = useRef(0);

  async function reload(): Promise<void> {
    const n = ++reloads.current;
    const list = await api.docList<DocumentData>(DOCUMENTS);
    if (n !== reloads.current) return; // a later reload answers for the list
    listRef.current = list;
    setDocs(list);
  }

  // Made once: its timer outlives renders, and a save still pending when the view closes happens.
  const [pending] = useState(() =>
    pendingSave<Editor>(SAVE_DELAY_MS, (id, values) => {
      const source = listRef.current.find((d) => d.id === id)?.data?.source ?? MANUAL;
      api
        .docPut<DocumentData>(DOCUMENTS, id, {
          title: values.title === "" ? UNTITLED : values.title,
          text: values.text,
          source,
          about_me: values.aboutMe,
        })
        .then(() => reload())
        .then(() => profile.changed())
        .catch(report);
    }),
  );

  useEffect(() => {
    reload().catch(report);
    // The list is loaded once each time the view appears.
  }, []);

  function show(id: string | null, values: Editor) {
    selectedRef.current = id;
    editorRef.current = values;
    setSelected(id);
    setEditor(values);
  }

  function select(doc: Doc<Partial<DocumentData>>) {
    pending.flush();
    show(doc.id, editorOf(doc.data ?? {}));
    setError("");
  }

  function edit(fields: Partial<Editor>) {
    const id = selectedRef.current;
    if (id === null) return;
    const next = { ...editorRef.current, ...fields };
    editorRef.current = next;
    setEditor(next);
    pending.schedule(id, next);
  }

  async function upload() {
    setError("");
    setUploading(true);
    try {
      const file = await api.pickAndExtract("document");
      if (!file) return;
      const doc = await api.docPut<DocumentData>(DOCUMENTS, newId(), {
        title: titleFromFileName(file.name),
        text: file.text,
        source: UPLOADED,
      });
      await reload();
      select(doc);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setUploading(false);
    }
  }

  async function create() {
    const doc = await api.docPut<DocumentData>(DOCUMENTS, newId(), { title: UNTITLED, text: "", source: MANUAL });
    await reload();
    select(doc);
  }

  async function remove(id: string, title: string) {
    if (!(await confirmWarning(bridge, `Delete "${title}"?`, "This permanently deletes the document. Meetings that used it keep their transcripts."))) return;
    pending.drop(id);
    pending.flush();
    await api.docDelete(DOCUMENTS, id);
    await profile.changed();
    if (selectedRef.current === id) show(null, { title: "", text: "", aboutMe: false });
    await reload();
  }

  const words = wordCount(editor.text);
  return (
    <section className="view fill documents">
      <div className="head">
        <div>
          <h1>Documents</h1>
          <p className="muted">
            Briefs, notes and playbooks for meetings. Mark a document About me to use it whenever you are asked
            about yourself; your resume from Interview Coach is used for that automatically.
          </p>
        </div>
        <div className="actions">
          <button type="button" onClick={() => create().catch(report)}>
            New document
          </button>
          <button type="button" className="primary" disabled={uploading} onClick={() => void upload()}>
            {uploading ? "Reading…" : "Upload file"}
          </button>
        </div>
      </div>
      <ErrorNotice error={error} />
      <div className="split">
        <div className="list">
          {docs.length === 0 ? (
            <div className="empty">No documents yet. Upload a PDF, DOCX or text file.</div>
          ) : (
            docs.map((d) => (
              <button
                key={d.id}
                type="button"
                className={d.id === selected ? "item on" : "item"}
                aria-current={d.id === selected ? "true" : undefined}
                onClick={() => select(d)}
              >
                <div className="t">{d.data?.title ?? ""}</div>
                <div className="muted small">
                  {d.data?.about_me === true ? "About me, " : ""}
                  {d.data?.source ?? ""}, {dateTimeLabel(d.updated_at)}
                </div>
              </button>
            ))
          )}
        </div>
        {selected === null ? (
          <div className="card empty">Select a document, or add one.</div>
        ) : (
          <div className="card pane">
            <div className="pane-head">
              <input
                aria-label="Document title"
                value={editor.title}
                onChange={(e) => edit({ title: e.target.value })}
              />
              <button type="button" onClick={() => remove(selected, editor.title).catch(report)}>
                Delete
              </button>
            </div>
            <div className="pane-body">
              <label className="check">
                <input
                  type="checkbox"
                  role="switch"
                  checked={editor.aboutMe}
                  onChange={(e) => edit({ aboutMe: e.target.checked })}
                />
                About me: use this when I'm asked about myself
              </label>
              <textarea
                placeholder="Paste or type the document text."
                value={editor.text}
                onChange={(e) => edit({ text: e.target.value })}
              />
              <p className="muted small">
                {words.toLocaleString()} words.{" "}
                {editor.aboutMe
                  ? 'Marked About me, so it is sent to your AI provider with every question, to answer things like "Tell me about yourself".'
                  : "Sent to your AI provider only with questions asked in a meeting that uses this document."}
              </p>
            </div>
          </div>
        )}
      </div>
    </section>
  );
}
