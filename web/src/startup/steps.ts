// The start steps of a page: each awaited in turn and caught on its own, so that one
// failing step leaves the others to run.

import { messageText, type Report } from "./report";

export interface StartStep {
  name: string;
  run(): Promise<void>;
}

export async function runStartSteps(
  steps: StartStep[],
  report: Report,
  log: (...args: unknown[]) => void = console.error,
): Promise<string[]> {
  const failures: string[] = [];
  for (const step of steps) {
    try {
      await step.run();
    } catch (e) {
      const message = messageText(e);
      log(`Tolvik startup: ${step.name} failed:`, e);
      failures.push(`${step.name}: ${message}`);
      report(`startup ${step.name}: ${message}`);
    }
  }
  return failures;
}
