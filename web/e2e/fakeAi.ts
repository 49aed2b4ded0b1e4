// A loopback stand-in for the Anthropic messages API: each request is answered by the next
// reply the test has queued, as server-sent events or as an error status.
import { createServer, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type { Tolvik } from "./harness";

// A small base64 JPEG stands in for the screen, which the headless host cannot grab.
export const SHOT = "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAEBAQ==";

export interface Received {
  body: {
    system?: string;
    messages: Array<{ role: string; content: string | Array<{ type: string; text?: string; source?: { data: string } }> }>;
  };
}

export type Reply =
  | { kind: "stream"; pieces: string[]; model?: string; gate?: Promise<void> }
  | { kind: "status"; status: number; body: unknown }
  /** Sends the start of a stream and holds the rest until the client goes away. */
  | { kind: "hang"; pieces: string[] };

export interface FakeAi {
  url: string;
  received: Received[];
  queue(...replies: Reply[]): void;
  close(): Promise<void>;
}

const event = (res: ServerResponse, data: unknown) =>
  res.write(`event: ${(data as { type: string }).type}\ndata: ${JSON.stringify(data)}\n\n`);

function start(res: ServerResponse, model: string): void {
  res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
  event(res, { type: "message_start", message: { model, usage: { input_tokens: 12, output_tokens: 0 } } });
  event(res, { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } });
}

const piece = (res: ServerResponse, text: string) =>
  event(res, { type: "content_block_delta", index: 0, delta: { type: "text_delta", text } });

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function fakeAi(): Promise<FakeAi> {
  const received: Received[] = [];
  const replies: Reply[] = [];

  async function answer(res: ServerResponse, body: string) {
    received.push({ body: JSON.parse(body) as Received["body"] });
    const reply = replies.shift() ?? { kind: "stream", pieces: ["ok"] };
    if (reply.kind === "status") {
      res.writeHead(reply.status, { "Content-Type": "application/json" }).end(JSON.stringify(reply.body));
      return;
    }
    if (reply.kind === "hang") {
      start(res, "claude-fake");
      for (const p of reply.pieces) piece(res, p);
      res.on("close", () => res.end());
      return;
    }
    const model = reply.model ?? "claude-fake";
    start(res, model);
    await reply.gate;
    for (const p of reply.pieces) {
      piece(res, p);
      await pause(30);
    }
    event(res, { type: "content_block_stop", index: 0 });
    event(res, { type: "message_delta", delta: { stop_reason: "end_turn" }, usage: { output_tokens: 5 } });
    event(res, { type: "message_stop" });
    res.end();
  }

  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d: Buffer) => (body += d.toString()));
    req.on("end", () => {
      if (req.method !== "POST" || req.url !== "/v1/messages") {
        res.writeHead(404).end();
        return;
      }
      void answer(res, body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    received,
    queue: (...r) => void replies.push(...r),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** Points the core's AI requests at `ai` and stores a key for it. */
export async function connectAi(t: Tolvik, ai: FakeAi): Promise<void> {
  await t.invoke("main", "test_ai_origin", { anthropic: ai.url });
  await t.invoke("main", "key_set", { provider: "anthropic", key: "sk-ant-journey" });
}

/** The text of each message of a received request, images left out. */
export function texts(r: Received): string[] {
  return r.body.messages.map((m) =>
    typeof m.content === "string" ? m.content : m.content.map((p) => p.text ?? "").join(""),
  );
}

/** The images of the last message of a received request. */
export function images(r: Received): string[] {
  const last = r.body.messages.at(-1);
  if (!last || typeof last.content === "string") return [];
  return last.content.filter((p) => p.type === "image").map((p) => p.source?.data ?? "");
}
