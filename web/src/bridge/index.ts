export { api, createApi, type Api } from "./api";
export { createBridge, NO_CORE } from "./bridge";
export type { Bridge, EventHandler, OpName, PageEvent, Unlisten, WindowLabel } from "./bridge";
export { emit, emitTo, invoke, listen, op, pageBridge } from "./page";
export { errorText } from "./errors";
export { newId } from "./ids";
export { wellFormedText, wellFormedValue } from "./wellFormed";
export * from "./types";
export { confirmWarning } from "./confirm";
