// The list and editor of a record view (Documents, Personal Workspace): the stored records
// of one collection, the selected one's values in the editor, saved a moment after the last
// change, and the error line of the view.

import { useEffect, useRef, useState } from "react";
import { newId } from "../../bridge/ids";
import type { Doc } from "../../bridge/types";
import { useServices } from "../../chat/services";
import { pendingSave } from "./pending";

export const SAVE_DELAY_MS = 400;

export interface RecordEditorOptions<D, E> {
  collection: string;
  /** The editor's values while no record is selected. */
  empty: E;
  editorOf(data: Partial<D>): E;
  /** The record to store for the editor's values; `stored` is the record as last listed. */
  dataOf(values: E, stored: Doc<D> | undefined): D;
  /** After a change is stored and the list reloaded. */
  saved?(): Promise<unknown>;
  /** After a record is deleted, before the list is reloaded. */
  deleted?(): Promise<unknown>;
  /** Each time the editor shows another record (or none). */
  onShow?(): void;
}

export function useRecordEditor<D, E>(options: RecordEditorOptions<D, E>) {
  const { api, report } = useServices();
  const { collection, empty, editorOf, dataOf, saved, deleted, onShow } = options;
  const [list, setList] = useState<Doc<D>[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [editor, setEditor] = useState<E>(empty);
  const [error, setError] = useState("");

  const listRef = useRef(list);
  const editorRef = useRef(editor);
  const selectedRef = useRef(selected);
  const reloads = useRef(0);

  async function reload(): Promise<void> {
    const n = ++reloads.current;
    const next = await api.docList<D>(collection);
    if (n !== reloads.current) return; // a later reload answers for the list
    listRef.current = next;
    setList(next);
  }

  // Made once: its timer outlives renders, and a save still pending when the view closes happens.
  const [pending] = useState(() =>
    pendingSave<E>(SAVE_DELAY_MS, (id, values) => {
      const stored = listRef.current.find((d) => d.id === id);
      const written = api.docPut<D>(collection, id, dataOf(values, stored)).then(() => reload());
      (saved ? written.then(() => saved()) : written).catch(report);
    }),
  );

  useEffect(() => {
    reload().catch(report);
    // The list is loaded once each time the view appears.
  }, []);

  function show(id: string | null, values: E) {
    onShow?.();
    selectedRef.current = id;
    editorRef.current = values;
    setSelected(id);
    setEditor(values);
  }

  function select(doc: Doc<Partial<D>>) {
    pending.flush();
    show(doc.id, editorOf(doc.data ?? {}));
    setError("");
  }

  function edit(fields: Partial<E>) {
    const id = selectedRef.current;
    if (id === null) return;
    const next = { ...editorRef.current, ...fields };
    editorRef.current = next;
    setEditor(next);
    pending.schedule(id, next);
  }

  /** Stores a new record and selects it. */
  async function add(data: D): Promise<void> {
    const doc = await api.docPut<D>(collection, newId(), data);
    await reload();
    select(doc);
  }

  /** Deletes a record; a change to it still waiting is dropped, one to another record is written first. */
  async function remove(id: string): Promise<void> {
    pending.drop(id);
    pending.flush();
    await api.docDelete(collection, id);
    if (deleted) await deleted();
    if (selectedRef.current === id) show(null, empty);
    await reload();
  }

  return { list, selected, editor, editorRef, error, setError, select, edit, add, remove };
}
