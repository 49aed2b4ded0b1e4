// The journeys open what the build makes: dist/ is built afresh once per run.
import { fileURLToPath } from "node:url";
import { build } from "vite";

export default async function buildPages(): Promise<void> {
  const root = fileURLToPath(new URL("..", import.meta.url));
  await build({ root, logLevel: "warn" });
}
