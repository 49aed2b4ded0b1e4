// The résumé card: upload, analysis and removal of the record "resume"/"main".

import { errorText } from "../../bridge/errors";
import { askOptions } from "../../chat/request";
import { useServices } from "../../chat/services";
import { usePlatformWords } from "../../chat/words";
import { extractJson } from "../../format/extractJson";
import { resumeReviewRequest } from "../../prompts/requests";
import { asText, textList } from "./scoring";
import { wordCount } from "../documents/words";
import { RESUME, RESUME_ID } from "./session";

export interface ResumeAnalysis {
  summary: string;
  skills: string[];
  projects: string[];
  achievements: string[];
  gaps: string[];
  questions: string[];
}

export interface Resume {
  filename: string;
  text: string;
  analysis?: ResumeAnalysis;
}

export function analysisOf(data: unknown): ResumeAnalysis {
  const r = (data && typeof data === "object" ? data : {}) as Record<string, unknown>;
  return {
    summary: asText(r.summary),
    skills: textList(r.skills),
    projects: textList(r.projects),
    achievements: textList(r.achievements),
    gaps: textList(r.gaps),
    questions: textList(r.questions),
  };
}

/** A stored résumé record read leniently: missing texts are empty, missing lists are empty. */
export function resumeOf(data: unknown): Resume | null {
  if (!data || typeof data !== "object") return null;
  const r = data as Record<string, unknown>;
  const resume: Resume = { filename: asText(r.filename), text: asText(r.text) };
  if (r.analysis && typeof r.analysis === "object") resume.analysis = analysisOf(r.analysis);
  return resume;
}

export const READING = "Reading resume…";
export const ANALYZING = "Analyzing resume…";

interface Props {
  resume: Resume | null;
  busy: string;
  setResume(r: Resume | null): void;
  setBusy(text: string): void;
  setError(text: string): void;
}

export function ResumeCard({ resume, busy, setResume, setBusy, setError }: Props) {
  const { api, aiRequest, profile, report } = useServices();
  const words = usePlatformWords(api);

  async function upload() {
    setError("");
    setBusy(READING);
    try {
      const file = await api.pickAndExtract("resume");
      if (!file) return;
      const record: Resume = { filename: file.name, text: file.text };
      await api.docPut(RESUME, RESUME_ID, record);
      setResume(record);
      await profile.changed();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy("");
    }
  }

  async function analyse(current: Resume) {
    setBusy(ANALYZING);
    setError("");
    try {
      const body = resumeReviewRequest(current.text);
      const reply = await aiRequest(askOptions(body)).promise;
      const record: Resume = { filename: current.filename, text: current.text, analysis: analysisOf(extractJson(reply.text)) };
      await api.docPut(RESUME, RESUME_ID, record);
      setResume(record);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy("");
    }
  }

  async function remove() {
    await api.docDelete(RESUME, RESUME_ID);
    await profile.changed();
    setResume(null);
  }

  const a = resume?.analysis;
  const lists: Array<[string, string[] | undefined]> = [
    ["Projects", a?.projects],
    ["Achievements", a?.achievements],
    ["Gaps to prepare for", a?.gaps],
    ["Likely questions", a?.questions],
  ];
  return (
    <div className="card resume-card">
      <div className="pane-head">
        <h3>Resume</h3>
        <div className="actions">
          {resume && (
            <button type="button" onClick={() => remove().catch(report)}>
              Remove
            </button>
          )}
          <button type="button" disabled={busy !== ""} onClick={() => void upload()}>
            {resume ? "Replace" : "Upload PDF or DOCX"}
          </button>
        </div>
      </div>
      {busy !== "" && <p className="muted busy">{busy}</p>}
      {!resume && busy === "" && (
        <p className="muted">
          Upload your resume to get questions about your own projects and a list of gaps to prepare for. The text is read
          on {words.thisComputer} and sent to your AI provider only when you analyze it or start a personalized interview.
        </p>
      )}
      {resume && (
        <>
          <p className="resume-file">
            {resume.filename} <span className="muted">· {wordCount(resume.text).toLocaleString()} words</span>
          </p>
          <button type="button" disabled={busy !== ""} onClick={() => void analyse(resume)}>
            {a ? "Analyze again" : "Analyze"}
          </button>
        </>
      )}
      {a && (
        <div className="resume-analysis">
          <span className="tag ai">AI-generated</span>
          <p>{a.summary}</p>
          {a.skills.length > 0 && (
            <>
              <h4>Technical skills</h4>
              <div className="tags">
                {a.skills.map((s, i) => (
                  <span key={i} className="tag">
                    {s}
                  </span>
                ))}
              </div>
            </>
          )}
          {lists.map(([heading, items]) =>
            items && items.length > 0 ? (
              <div key={heading}>
                <h4>{heading}</h4>
                <ul>
                  {items.map((t, i) => (
                    <li key={i}>{t}</li>
                  ))}
                </ul>
              </div>
            ) : null,
          )}
        </div>
      )}
    </div>
  );
}
