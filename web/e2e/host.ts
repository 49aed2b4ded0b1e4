// The headless test host as a child process: one JSON message per line each way, every
// line carrying the window it comes from or goes to.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

export type WindowLabel = "main" | "assistant";
export type Message = Record<string, unknown> & { window: WindowLabel };

const webDir = fileURLToPath(new URL("..", import.meta.url));

export function hostPath(): string {
  const buildDir = resolve(webDir, process.env.TOLVIK_BUILD_DIR ?? "../build");
  const path = join(buildDir, "tests", "host", "tolvik_test_host");
  if (!existsSync(path)) {
    throw new Error(`${path} not found: build the target tolvik_test_host, or set TOLVIK_BUILD_DIR`);
  }
  return path;
}

export class TestHost {
  readonly dataHome: string;
  /** A folder the host made itself is removed at the end; one given by the test is kept. */
  private ownFolder: boolean;
  private child: ChildProcessWithoutNullStreams;
  private exited: Promise<number | null>;
  private stderr = "";

  constructor(onMessage: (m: Message) => void, options: { dataHome?: string; env?: Record<string, string> } = {}) {
    this.ownFolder = options.dataHome === undefined;
    this.dataHome = options.dataHome ?? mkdtempSync(join(tmpdir(), "tolvik-e2e-"));
    this.child = spawn(hostPath(), [], {
      env: { ...process.env, ...options.env, XDG_DATA_HOME: this.dataHome },
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.exited = new Promise((resolve) => this.child.on("exit", (code) => resolve(code)));
    this.child.stderr.on("data", (d: Buffer) => {
      this.stderr = (this.stderr + d.toString()).slice(-8000);
    });
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      if (line.trim() !== "") onMessage(JSON.parse(line) as Message);
    });
  }

  send(message: Message): void {
    this.child.stdin.write(JSON.stringify(message) + "\n");
  }

  /** What the host wrote to standard error (its last 8,000 characters). */
  errors(): string {
    return this.stderr;
  }

  /** Ends the input and waits for the host to finish; ends it after `ms` at the latest. */
  async close(ms = 5_000): Promise<number | null> {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGKILL"), ms);
    const code = await this.exited;
    clearTimeout(timer);
    if (this.ownFolder) rmSync(this.dataHome, { recursive: true, force: true });
    return code;
  }
}
