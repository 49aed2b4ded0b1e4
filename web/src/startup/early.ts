// Evaluated before every other part of the page: from here on, uncaught errors and
// unhandled rejections of the page reach the diagnostic log, and a section that the tray
// asks the settings view to open is kept until the view takes it.

import { api } from "../bridge/api";
import { listen } from "../bridge/page";
import { offerSection } from "../views/settings/sections";
import { createReporter, installErrorHandlers, windowLabel } from "./report";

export const report = createReporter(api.diagReport, windowLabel(location.hash));

installErrorHandlers(window, report);

void listen<unknown>("settings:section", (e) => offerSection(e.payload));
