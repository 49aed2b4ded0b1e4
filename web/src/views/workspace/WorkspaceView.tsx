// Personal Workspace: private notes and saved AI answers, four AI actions on a note, and
// guidance on keeping notes private while sharing the screen.

import { useEffect, useRef, useState } from "react";
import { NOTES } from "../../bridge/collections";
import { errorText } from "../../bridge/errors";
import { CANCELLED } from "../../chat/controller";
import { askOptions } from "../../chat/request";
import { useServices } from "../../chat/services";
import { usePlatformWords } from "../../chat/words";
import { dateTimeLabel } from "../../format/time";
import { Markdown } from "../../markdown";
import { NOTES_ACTIONS, type NotesAction } from "../../prompts/notes";
import { notesActionRequest } from "../../prompts/requests";
import { CopyButton } from "../../widgets/CopyButton";
import { ErrorNotice } from "../../widgets/ErrorNotice";
import { useRecordEditor } from "../documents/useRecordEditor";
import { searchNotes, type NoteData } from "./search";
import "../documents/records.css";
import { confirmWarning } from "../../bridge/confirm";

export const SEARCH_DELAY_MS = 200;
export const EMPTY_NOTE = "Write something in the note first.";
const UNTITLED = "Untitled note";

interface Editor {
  title: string;
  body: string;
}

export function WorkspaceView() {
  const { api, bridge, settings, profile, aiRequest, report } = useServices();
  const words = usePlatformWords(api);
  const [search, setSearch] = useState("");
  const [applied, setApplied] = useState("");
  const [output, setOutput] = useState("");
  const [busy, setBusy] = useState(false);
  const [guidance, setGuidance] = useState(false);
  // Changes with every selection: an AI reply for a note left behind is dropped.
  const askScope = useRef(0);

  const { list: notes, selected, editor, editorRef, error, setError, select, edit, add: create, remove: removeRecord } =
    useRecordEditor<NoteData, Editor>({
      collection: NOTES,
      empty: { title: "", body: "" },
      editorOf: (d) => ({ title: d.title ?? "", body: d.body ?? "" }),
      dataOf: (values, stored) => ({
        title: values.title === "" ? UNTITLED : values.title,
        body: values.body,
        kind: stored?.data?.kind ?? "note",
      }),
      onShow: () => {
        askScope.current += 1;
        setOutput("");
        setBusy(false);
      },
    });

  useEffect(() => {
    const timer = setTimeout(() => setApplied(search), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [search]);

  async function ask(action: NotesAction) {
    const { title, body } = editorRef.current;
    if (body.trim() === "") {
      setError(EMPTY_NOTE);
      return;
    }
    const scope = askScope.current;
    const mine = () => askScope.current === scope;
    setBusy(true);
    setError("");
    setOutput("");
    const s = settings.current();
    const body_ = notesActionRequest(
      action.instruction,
      { title, body },
      { userName: s?.user_name ?? "", responseStyle: s?.response_style ?? "", profile: profile.text(), words },
    );
    const handle = aiRequest(askOptions(body_, (t) => mine() && setOutput(t)));
    try {
      const reply = await handle.promise;
      if (mine()) setOutput(reply.text);
    } catch (e) {
      const text = errorText(e);
      if (mine() && text !== CANCELLED) setError(text);
    } finally {
      if (mine()) setBusy(false);
    }
  }

  async function remove(id: string, title: string) {
    if (!(await confirmWarning(bridge, `Delete "${title}"?`, "This permanently deletes the note."))) return;
    await removeRecord(id);
  }

  const searching = applied.trim() !== "";
  const rows = searchNotes(notes, applied);
  return (
    <section className="view fill workspace">
      <div className="head">
        <div>
          <h1>Personal Workspace</h1>
          <p className="muted">Private notes and saved answers. Stored only on {words.thisComputer}.</p>
        </div>
        <div className="actions">
          <button type="button" onClick={() => setGuidance((g) => !g)}>
            {guidance ? "Hide" : "Screen-sharing guidance"}
          </button>
          <button
            type="button"
            className="primary"
            onClick={() => create({ title: UNTITLED, body: "", kind: "note" }).catch(report)}
          >
            New note
          </button>
        </div>
      </div>
      {guidance && (
        <div className="card selectable guidance">
          <h2>Keeping notes private while you share</h2>
          <ol>
            {words.texts.guidance.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ol>
        </div>
      )}
      <div className="split">
        <div className="list">
          <input
            type="search"
            placeholder="Search notes"
            aria-label="Search notes"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {rows.length === 0 ? (
            <div className="empty">{searching ? "No matches." : "No notes yet."}</div>
          ) : (
            rows.map((n) => (
              <button
                key={n.id}
                type="button"
                className={n.id === selected ? "item on" : "item"}
                aria-current={n.id === selected ? "true" : undefined}
                onClick={() => select(n)}
              >
                <div className="t">{n.data?.title || UNTITLED}</div>
                <div className="muted small">
                  {n.data?.kind === "saved" ? "Saved AI response · " : ""}
                  {dateTimeLabel(n.updated_at)}
                </div>
              </button>
            ))
          )}
        </div>
        {selected === null ? (
          <div className="card empty">Select a note, or create one.</div>
        ) : (
          <div className="card pane">
            <div className="pane-head">
              <input aria-label="Note title" value={editor.title} onChange={(e) => edit({ title: e.target.value })} />
              <CopyButton text={editor.body} />
              <button type="button" onClick={() => remove(selected, editor.title).catch(report)}>
                Delete
              </button>
            </div>
            <div className="pane-body">
              <textarea
                placeholder="Write your notes here."
                value={editor.body}
                onChange={(e) => edit({ body: e.target.value })}
              />
              <div className="ask-row">
                <span className="muted">Ask AI:</span>
                {NOTES_ACTIONS.map((a) => (
                  <button key={a.label} type="button" className="small" disabled={busy} onClick={() => void ask(a)}>
                    {a.label}
                  </button>
                ))}
              </div>
              <ErrorNotice error={error} />
              {(busy || output !== "") && (
                <div className="card tight selectable ai-output">
                  <div className="pane-head">
                    <span className="tag ai">AI-generated</span>
                    {!busy && (
                      <>
                        <CopyButton text={output} />
                        <button
                          type="button"
                          onClick={() =>
                            create({ title: `${editor.title} (AI)`, body: output, kind: "saved" }).catch(report)
                          }
                        >
                          Save as note
                        </button>
                      </>
                    )}
                  </div>
                  {output === "" ? <div className="muted">Thinking…</div> : <Markdown text={output} />}
                </div>
              )}
            </div>
          </div>
        )}
      </div>
    </section>
  );
}
