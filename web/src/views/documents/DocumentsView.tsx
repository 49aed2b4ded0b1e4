// Documents: reference texts for meetings, uploaded or typed; those marked About me are
// part of the user's profile.

import { useState } from "react";
import { DOCUMENTS } from "../../bridge/collections";
import { errorText } from "../../bridge/errors";
import { useServices } from "../../chat/services";
import { dateTimeLabel } from "../../format/time";
import { ErrorNotice } from "../../widgets/ErrorNotice";
import { useRecordEditor } from "./useRecordEditor";
import { titleFromFileName, wordCount } from "./words";
import "./records.css";
import { confirmWarning } from "../../bridge/confirm";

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
  const { list: docs, selected, editor, error, setError, select, edit, add, remove: removeRecord } = useRecordEditor<
    DocumentData,
    Editor
  >({
    collection: DOCUMENTS,
    empty: { title: "", text: "", aboutMe: false },
    editorOf,
    dataOf: (values, stored) => ({
      title: values.title === "" ? UNTITLED : values.title,
      text: values.text,
      source: stored?.data?.source ?? MANUAL,
      about_me: values.aboutMe,
    }),
    saved: () => profile.changed(),
    deleted: () => profile.changed(),
  });
  const [uploading, setUploading] = useState(false);

  async function upload() {
    setError("");
    setUploading(true);
    try {
      const file = await api.pickAndExtract("document");
      if (!file) return;
      await add({ title: titleFromFileName(file.name), text: file.text, source: UPLOADED });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setUploading(false);
    }
  }

  const create = () => add({ title: UNTITLED, text: "", source: MANUAL });

  async function remove(id: string, title: string) {
    if (!(await confirmWarning(bridge, `Delete "${title}"?`, "This permanently deletes the document. Meetings that used it keep their transcripts."))) return;
    await removeRecord(id);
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
