import { SKILLS, scoreText, type Scores } from "./scoring";

/** One row per skill: its label, its score and a bar filled to it. */
export function ScoreBars({ scores }: { scores: Scores }) {
  return (
    <div className="score-bars">
      {SKILLS.map(({ key, label }) => (
        <div key={key} className="score-row">
          <div className="score-label">
            <span>{label}</span>
            <span className="muted">{scoreText(scores[key])}</span>
          </div>
          <div className="score-track">
            <div className="score-fill" style={{ width: `${scores[key] * 10}%` }} />
          </div>
        </div>
      ))}
    </div>
  );
}
