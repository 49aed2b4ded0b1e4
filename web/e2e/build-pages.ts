// The journeys open what the build makes: dist/ is built afresh once per run, and the
// journeys' own views once beside it; what the run built for itself is removed at its end.
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { buildViews } from "./views";

export default async function buildPages(): Promise<() => void> {
  const root = fileURLToPath(new URL("..", import.meta.url));
  await build({ root, logLevel: "warn" });
  return buildViews();
}
