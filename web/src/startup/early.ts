// Evaluated before every other part of the page: from here on, uncaught errors and
// unhandled rejections of the page reach the diagnostic log.

import { api } from "../bridge/api";
import { createReporter, installErrorHandlers, windowLabel } from "./report";

export const report = createReporter(api.diagReport, windowLabel(location.hash));

installErrorHandlers(window, report);
