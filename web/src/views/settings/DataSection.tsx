// Section "Data and usage": the recorded API usage and the wipe of all stored data.

import type { UsageSummary } from "../../bridge/types";
import { Card } from "./controls";

export const WIPE_TITLE = "Delete all Tolvik data?";
export const WIPE_MESSAGE =
  "This permanently deletes all meetings, transcripts, summaries, interview sessions, your resume, notes, conversations and usage history. Settings, speech models and your API key are kept.";

const n = (v: number) => v.toLocaleString();

export function DataSection({ usage, onWipe, thisComputer }: { usage: UsageSummary | null; onWipe(): void; thisComputer: string }) {
  const rows = usage?.all_time ?? [];
  return (
    <Card title="Data and usage" lead={`API usage recorded on ${thisComputer}, and deleting your data.`}>
      {rows.length > 0 ? (
        <table className="usage">
          <thead>
            <tr>
              <th scope="col">Model, all time</th>
              <th scope="col">Requests</th>
              <th scope="col">Input</th>
              <th scope="col">Output</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.model}>
                <td>{r.model}</td>
                <td>{n(r.requests)}</td>
                <td>{n(r.input_tokens)}</td>
                <td>{n(r.output_tokens)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <p className="muted">No API requests recorded.</p>
      )}
      <p className="note muted">
        Token counts are what the API reported for requests made from this app. Check your provider's console for billing.
      </p>
      <button type="button" className="danger" onClick={onWipe}>
        Delete all data
      </button>
    </Card>
  );
}
