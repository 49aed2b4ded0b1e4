import { ScoreBars } from "./ScoreBars";
import { performanceSummary, scoreText, skillLabel, type InterviewRecord } from "./scoring";

export const NO_PERFORMANCE = "Finish a mock interview to see your performance here.";

/** Readiness, skills and areas to improve over the records, given newest first. */
export function PerformanceOverview({ records }: { records: readonly InterviewRecord[] }) {
  const p = performanceSummary(records);
  if (p.readiness === undefined || !p.skillMeans) return <div className="card empty">{NO_PERFORMANCE}</div>;
  const count = p.history.length;
  return (
    <div className="col performance">
      <div className="card">
        <h3>Overall readiness</h3>
        <div className="big-number">{p.readiness}%</div>
        <p className="muted small">
          Average of your last {Math.min(5, p.sessions)} of {p.sessions} scored sessions
        </p>
        <h4>History</h4>
        <div className="score-chart" role="img" aria-label="Overall score per session, oldest to newest">
          {p.history.map((r, i) => (
            <div
              key={i}
              className="score-chart-bar"
              title={`${r.category}: ${scoreText(r.overall ?? 0)}`}
              style={{
                height: `${Math.max(6, (r.overall ?? 0) * 10)}%`,
                opacity: 0.55 + (0.45 * i) / Math.max(1, count - 1),
              }}
            />
          ))}
        </div>
      </div>
      <div className="card">
        <h3>Skills, recent sessions</h3>
        <ScoreBars scores={p.skillMeans} />
      </div>
      <div className="card">
        <h3>Areas to improve</h3>
        <p>Lowest: {p.weakest.map((k) => skillLabel(k).toLowerCase()).join(", ")}</p>
        {p.improvements.length > 0 ? (
          <ul>
            {p.improvements.map((t, i) => (
              <li key={i}>{t}</li>
            ))}
          </ul>
        ) : (
          <p className="muted">No specific suggestions recorded yet.</p>
        )}
      </div>
    </div>
  );
}
