import "@fontsource-variable/inter-tight";
import "./styles/base.css";
import { createRoot } from "react-dom/client";
import { App } from "./App";

createRoot(document.getElementById("root") as HTMLElement).render(<App />);
