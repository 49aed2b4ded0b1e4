import { describe, expect, it } from "vitest";
import { platformWords } from "../src/platform/words";
import {
  ANSWER_STYLES,
  ANSWER_TEXT,
  MEETING_QUICK_ACTIONS,
  NOTES_ACTIONS,
  RESUME_REVIEW_PROMPT,
  SCREENSHOT_TEXT,
  SUMMARY_PROMPT,
  autoAnswerText,
  baseSystemPrompt,
  chatContextFor,
  chatRequest,
  chatSystemPrompt,
  connectionTestRequest,
  contextBlock,
  evaluationPrompt,
  evaluationRequest,
  interviewQuestionPrompt,
  interviewQuestionsRequest,
  longShotText,
  notesActionRequest,
  resumeReviewRequest,
  summaryRequest,
  type BasePromptInput,
} from "../src/prompts";

const mac = platformWords("macos");
const linux = platformWords("linux");
const input = (over: Partial<BasePromptInput> = {}): BasePromptInput => ({
  userName: "Dana",
  responseStyle: "short",
  profile: "",
  words: mac,
  ...over,
});

const SHORT =
  "Keep it brief: the direct answer in two to four sentences, or at most four short bullets. Add detail only if asked.";
const DETAILED =
  "Give a thorough explanation: the answer first, then the reasoning, trade-offs and a practical example.";
const LEAD =
  "Your answer appears in a small panel, often while a conversation is still going on, so lead with the answer itself.";
const FORMAT = "Format with Markdown: short bullets for lists and fenced code blocks for code.";
const HONEST =
  "When the question depends on a transcript or notes and they do not contain the answer, say that plainly instead of guessing.";

describe("answer styles", () => {
  it("are offered in their order with their labels", () => {
    expect(ANSWER_STYLES.map((s) => [s.id, s.label])).toEqual([
      ["short", "Short answer"],
      ["detailed", "Detailed explanation"],
      ["technical", "Technical explanation"],
      ["beginner", "Beginner-friendly"],
      ["steps", "Step-by-step"],
    ]);
  });
});

describe("base system prompt", () => {
  it("has exactly five lines without a profile", () => {
    expect(baseSystemPrompt(input())).toBe(
      [
        "You are Tolvik, an assistant inside a macOS app used by Dana during meetings, interview practice and study.",
        LEAD,
        SHORT,
        FORMAT,
        HONEST,
      ].join("\n"),
    );
  });

  it("adds the profile block after a blank line and ends with the closing tag", () => {
    const prompt = baseSystemPrompt(input({ profile: "Resume:\nEngineer at Acme", words: linux }));
    expect(prompt).toBe(
      "You are Tolvik, an assistant inside a Linux app used by Dana during meetings, interview practice and study.\n" +
        `${LEAD}\n${SHORT}\n${FORMAT}\n${HONEST}\n` +
        "\n" +
        "Below is material about the user: their resume and documents they marked as being about themselves.\n" +
        'When a question is about the user, such as "Tell me about yourself", their background, experience, projects, strengths, weaknesses or why they want a role, answer from this material in the first person, as something the user can say aloud. Keep to the facts in it; do not invent jobs, numbers or achievements. If the material does not cover what is asked, say what is missing.\n' +
        "<about_user>\nResume:\nEngineer at Acme\n</about_user>",
    );
  });

  it.each([
    ["", "a professional"],
    ["  \t ", "a professional"],
    ["  Dana Lee ", "Dana Lee"],
  ])("user name %j is written as %j", (userName, name) => {
    const first = baseSystemPrompt(input({ userName })).split("\n")[0];
    expect(first).toBe(
      `You are Tolvik, an assistant inside a macOS app used by ${name} during meetings, interview practice and study.`,
    );
  });

  it.each([
    ["the setting", "detailed", undefined, DETAILED],
    ["an unknown setting", "verbose", undefined, SHORT],
    ["an empty setting", "", undefined, SHORT],
    ["a given style over the setting", "short", "detailed", DETAILED],
    ["an unknown given style", "detailed", "nonsense", SHORT],
  ])("takes the instruction from %s", (_what, responseStyle, style, instruction) => {
    expect(baseSystemPrompt(input({ responseStyle }), style).split("\n")[2]).toBe(instruction);
  });
});

const DOCS_INTRO =
  "The user attached these reference documents for this meeting. Draw on them when they are relevant to the question, and prefer their facts and figures over general knowledge.";
const TRANSCRIPT_INTRO =
  "Below is the transcript of the meeting in progress. It comes from on-device speech recognition, so expect misheard words and missing punctuation.\n" +
  '"You" is the user\'s own microphone. "Others" is everyone heard through the computer\'s audio; individual remote speakers are not distinguished.';

describe("context block", () => {
  it.each([
    ["neither part", "", "", ""],
    ["only white space in both", " \n\t", "  \n", ""],
    ["documents only", "  ", "Doc A", `\n${DOCS_INTRO}\n<documents>\nDoc A\n</documents>`],
    ["transcript only", "[00:01] You: hi", "\n ", `\n${TRANSCRIPT_INTRO}\n<transcript>\n[00:01] You: hi\n</transcript>`],
    [
      "both, documents first",
      "[00:01] You: hi",
      " Doc A ",
      `\n${DOCS_INTRO}\n<documents>\n Doc A \n</documents>\n\n${TRANSCRIPT_INTRO}\n<transcript>\n[00:01] You: hi\n</transcript>`,
    ],
  ])("with %s", (_what, transcript, documents, block) => {
    expect(contextBlock(transcript, documents)).toBe(block);
  });

  it("keeps the last 60,000 units of the transcript", () => {
    const exact = "a".repeat(59_999) + "z";
    expect(contextBlock(exact, "")).toContain(`<transcript>\n${exact}\n</transcript>`);
    const longer = "b" + exact;
    expect(contextBlock(longer, "")).toContain(`<transcript>\n${exact}\n</transcript>`);
  });

  it("follows the base prompt directly in a chat's system prompt", () => {
    const base = baseSystemPrompt(input());
    expect(chatSystemPrompt(base, contextBlock("", ""))).toBe(base);
    expect(chatSystemPrompt(base, contextBlock("[00:01] You: hi", "Doc"))).toBe(
      `${base}\n${DOCS_INTRO}\n<documents>\nDoc\n</documents>\n\n${TRANSCRIPT_INTRO}\n<transcript>\n[00:01] You: hi\n</transcript>`,
    );
  });
});

describe("which chats add the meeting context", () => {
  const running = (session_id: string) => ({ active: true, session_id });
  const idle = { active: false, session_id: "" };
  it.each([
    ["meeting", idle, true],
    ["meeting", running("m1"), true],
    ["assistant", running("m1"), true],
    ["assistant", running("voice:123"), false],
    ["assistant", idle, false],
    ["chat", running("m1"), false],
  ] as const)("%s chat with capture %j: %s", (purpose, capture, adds) => {
    expect(chatContextFor(purpose, capture, "[00:01] You: hi", "")).toBe(adds ? contextBlock("[00:01] You: hi", "") : "");
  });
});

describe("canned chat texts", () => {
  it("are the fixed texts", () => {
    expect(ANSWER_TEXT).toBe(
      "Find the most recent question or request in the transcript, whoever said it. If I (You) asked it, answer it for me. If someone else asked it, tell me what I could say in reply.",
    );
    expect(SCREENSHOT_TEXT).toBe(
      "This is a screenshot of my screen right now. Answer the question or solve the problem it shows. If it shows code, say what is wrong and give the fix. Use the meeting transcript if it is relevant.",
    );
    expect(MEETING_QUICK_ACTIONS).toEqual([
      "Explain the last point",
      "Suggest talking points",
      "Summarize so far",
      "What questions should I ask?",
    ]);
  });

  it.each([1, 10])("long shot of %d parts", (n) => {
    expect(longShotText(n)).toBe(
      `These ${n} screenshots are consecutive parts of one long page, taken from top to bottom while scrolling, so neighbouring shots may overlap. Read them together as a single page, ignore the repeated overlap, then answer the question or solve the problem it shows. If it shows code, say what is wrong and give the fix. Use the meeting transcript if it is relevant.`,
    );
  });

  it.each([
    ["You", "What is a mutex?", 'Answer this question from the meeting, asked by me: "What is a mutex?"'],
    ["Others", 'Is "eventual" consistency ok?', 'Answer this question from the meeting, asked by someone else: "Is "eventual" consistency ok?"'],
    ["you", "x", 'Answer this question from the meeting, asked by someone else: "x"'],
  ])("auto-answer for %s", (speaker, text, prompt) => expect(autoAnswerText(speaker, text)).toBe(prompt));
});

describe("interview coach prompts", () => {
  it("asks for questions, with the role and the résumé line when chosen", () => {
    expect(interviewQuestionPrompt({ type: "system design", role: "  Staff Engineer ", count: 5, personalised: true })).toBe(
      "You are preparing a mock system design interview for a Staff Engineer position.\n" +
        "Write 5 questions a real interviewer would ask, ordered from a warm-up to the most demanding. Each should be answerable aloud in about two minutes.\n" +
        "Base at least half of them on specifics from the candidate's resume below, and include one that probes a likely gap.\n" +
        "Reply with only a JSON array of strings.",
    );
    expect(interviewQuestionPrompt({ type: "behavioral", role: " ", count: 8, personalised: false })).toBe(
      "You are preparing a mock behavioral interview.\n" +
        "Write 8 questions a real interviewer would ask, ordered from a warm-up to the most demanding. Each should be answerable aloud in about two minutes.\n" +
        "Reply with only a JSON array of strings.",
    );
  });

  const tail =
    "Score each of these from 0 to 10, as a real interviewer would for this role:\n" +
    "accuracy (is it correct), depth (does it go beyond the surface), communication (clear and concise), structure (logical order; for behavioural questions, situation, action, result), confidence (direct wording rather than hedging and filler, judged from the words alone).\n" +
    "Feedback should be constructive and specific: point to what the candidate actually said.\n" +
    "improved_answer is a strong answer this candidate could realistically give, in the first person, reusing the facts they mentioned and not inventing experience for them.\n" +
    'Reply with only a JSON object: {"scores": {"accuracy": n, "depth": n, "communication": n, "structure": n, "confidence": n}, "feedback": string, "strengths": [string], "improvements": [string], "improved_answer": string}';

  it.each([
    [
      true,
      "Data Analyst",
      "You are an experienced interviewer giving feedback on one answer from a mock technical interview for a Data Analyst position.\n" +
        "The answer was spoken and transcribed by speech recognition, so ignore transcription slips and missing punctuation.\n",
    ],
    [
      false,
      "",
      "You are an experienced interviewer giving feedback on one answer from a mock technical interview.\nThe answer was typed.\n",
    ],
  ])("evaluates a voice=%s answer in seven lines", (voice, role, head) => {
    const prompt = evaluationPrompt({ type: "technical", role, voice });
    expect(prompt).toBe(head + tail);
    expect(prompt.split("\n")).toHaveLength(7);
  });

  it("reviews a résumé with the fixed prompt", () => {
    expect(RESUME_REVIEW_PROMPT).toBe(
      "You review a resume to help its owner prepare for interviews. Be specific to this resume and candid about weak spots; generic advice is not useful here.\n" +
        "Reply with only a JSON object with these keys:\n" +
        '"summary": two or three sentences on the candidate\'s profile and level.\n' +
        '"skills": technical skills evidenced in the resume.\n' +
        '"projects": notable projects, one short line each.\n' +
        '"achievements": concrete achievements, keeping any numbers.\n' +
        '"gaps": likely weaknesses or knowledge gaps an interviewer would probe, each with the reason.\n' +
        '"questions": ten interview questions tailored to this resume.\n' +
        "All values except summary are arrays of strings.",
    );
  });
});

describe("summary prompt and notes actions", () => {
  it("are the fixed texts", () => {
    expect(SUMMARY_PROMPT).toBe(
      'You write meeting notes from a transcript for the person who attended as "You".\n' +
        'The transcript comes from on-device speech recognition: expect misheard words, and remote participants are all labeled "Others", so attribute something to a named person only when the name is spoken in the transcript.\n' +
        'Use only what the transcript supports. When a section has nothing to report, write "None noted" under it.\n' +
        "Write Markdown with exactly these second-level headings, in this order:\n" +
        "## Executive summary\n## Main topics\n## Decisions\n## Action items\n## Unresolved questions\n" +
        "## Technical concepts discussed\n## Follow-up suggestions\n## Draft follow-up email\n" +
        "Under Action items, write one bullet per item with the owner in bold when identifiable, otherwise **Unassigned**. The draft email should be ready to send after light editing, with a subject line.",
    );
    expect(NOTES_ACTIONS).toEqual([
      { label: "Summarize", instruction: "Summarize these notes: the key points first, then anything that needs follow-up." },
      {
        label: "Structure",
        instruction:
          "Rewrite these notes as clean structured notes with headings and bullets. Keep every fact; do not add new ones.",
      },
      { label: "Explain", instruction: "Explain the concepts mentioned in these notes, with a short practical example for each." },
      {
        label: "Quiz me",
        instruction:
          "Write five interview-style questions that test understanding of these notes, each followed by a model answer.",
      },
    ]);
  });
});

describe("requests", () => {
  it("chat: history reduced to role and content, the new message last, images only when given", () => {
    const history = [
      { role: "user" as const, content: "Hi", extra: 1 },
      { role: "assistant" as const, content: "Hello", id: "m2" },
    ];
    expect(chatRequest({ tier: "fast", purpose: "meeting", system: "S", history, content: "Q" })).toEqual({
      tier: "fast",
      system: "S",
      messages: [
        { role: "user", content: "Hi" },
        { role: "assistant", content: "Hello" },
        { role: "user", content: "Q" },
      ],
      purpose: "meeting",
    });
    const shot = chatRequest({ tier: "deep", purpose: "assistant", system: "S", history: [], content: SCREENSHOT_TEXT, images: ["AAA"] });
    expect(shot).toMatchObject({ tier: "deep", purpose: "assistant", images: ["AAA"] });
    expect(chatRequest({ tier: "fast", purpose: "chat", system: "S", history: [], content: "Q", images: [] })).not.toHaveProperty(
      "images",
    );
  });

  it("coach, summary, notes and connection test: the table's fields, and no others", () => {
    const segs = [
      { start_ms: 0, speaker: "You", text: "Hello" },
      { start_ms: 61_000, speaker: "Others", text: "Hi" },
    ];
    const base = input({ responseStyle: "steps" });
    expect([
      resumeReviewRequest("R"),
      interviewQuestionsRequest({ type: "t", role: "", count: 3, personalised: true, resume: "R" }),
      interviewQuestionsRequest({ type: "t", role: "", count: 3, personalised: false, resume: "R" }),
      evaluationRequest({ type: "t", role: "", voice: false, question: " Why? ", answer: "  Because.\n" }),
      summaryRequest("Weekly sync", segs),
      notesActionRequest("Do it.", { title: 'A "q"', body: "<b>x</b>" }, base),
      connectionTestRequest(),
    ]).toEqual([
      {
        tier: "deep",
        system: RESUME_REVIEW_PROMPT,
        messages: [{ role: "user", content: "<resume>\nR\n</resume>" }],
        purpose: "resume",
      },
      {
        tier: "deep",
        system: interviewQuestionPrompt({ type: "t", role: "", count: 3, personalised: true }),
        messages: [{ role: "user", content: "<resume>\nR\n</resume>" }],
        purpose: "interview",
      },
      {
        tier: "deep",
        system: interviewQuestionPrompt({ type: "t", role: "", count: 3, personalised: false }),
        messages: [{ role: "user", content: "Write the questions." }],
        purpose: "interview",
      },
      {
        tier: "deep",
        system: evaluationPrompt({ type: "t", role: "", voice: false }),
        messages: [{ role: "user", content: "<question>\n Why? \n</question>\n<answer>\nBecause.\n</answer>" }],
        purpose: "interview",
      },
      {
        tier: "deep",
        system: SUMMARY_PROMPT,
        messages: [
          {
            role: "user",
            content: "Meeting title: Weekly sync\n\n<transcript>\n[00:00] You: Hello\n[01:01] Others: Hi\n</transcript>",
          },
        ],
        max_tokens: 32000,
        purpose: "summary",
      },
      {
        tier: "fast",
        system: baseSystemPrompt(base, "detailed"),
        messages: [{ role: "user", content: 'Do it.\n\n<notes title="A "q"">\n<b>x</b>\n</notes>' }],
        purpose: "notes",
      },
      {
        tier: "fast",
        messages: [{ role: "user", content: "Reply with the single word: ready" }],
        max_tokens: 1024,
        purpose: "test",
      },
    ]);
    expect(baseSystemPrompt(base, "detailed").split("\n")[2]).toBe(DETAILED);
  });

  it("the summary carries the whole transcript, however long", () => {
    const segs = Array.from({ length: 3000 }, (_, i) => ({ start_ms: i * 1000, speaker: "You", text: "x".repeat(40) }));
    const content = summaryRequest("Long", segs).messages[0]?.content ?? "";
    expect(content.length).toBeGreaterThan(100_000);
    expect(content).toContain("[00:00] You: ");
    expect(content).toContain("[49:59] You: ");
  });
});
