import "./startup/early";
import "@fontsource-variable/inter-tight";
import "./styles/base.css";
import { report } from "./startup/early";
import { startPage } from "./startup/start";

void startPage(report);
