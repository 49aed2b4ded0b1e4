// An in-memory table behind the stored-record commands, for the meeting and assistant views.

import type { Handler } from "./fakeCore";

export function docTable() {
  const rows = new Map<string, { data: unknown; updated_at: number }>();
  let clock = 1_700_000_000_000;
  const key = (a: Record<string, unknown>) => `${String(a.collection)}/${String(a.id)}`;
  const doc = (k: string) => {
    const r = rows.get(k);
    if (!r) return null;
    const [collection, id] = k.split("/");
    return { id, collection, data: r.data, created_at: 1, updated_at: r.updated_at };
  };
  const handlers: Record<string, Handler> = {
    doc_put: (a) => {
      rows.set(key(a), { data: a.data, updated_at: (clock += 1000) });
      return doc(key(a));
    },
    doc_get: (a) => doc(key(a)),
    doc_list: (a) =>
      [...rows.keys()]
        .filter((k) => k.startsWith(`${String(a.collection)}/`))
        .map(doc)
        .sort((x, y) => (y?.updated_at ?? 0) - (x?.updated_at ?? 0)),
    doc_delete: (a) => void rows.delete(key(a)),
  };
  return {
    handlers,
    put: (collection: string, id: string, data: unknown) => rows.set(`${collection}/${id}`, { data, updated_at: (clock += 1000) }),
    stored: (collection: string, id: string) => rows.get(`${collection}/${id}`)?.data as Record<string, unknown> | undefined,
    ids: (collection: string) => [...rows.keys()].filter((k) => k.startsWith(`${collection}/`)).map((k) => k.split("/")[1]),
  };
}
