// The one way a page asks the language model: one `ai_stream` call whose streamed pieces
// reach the caller as the whole text so far, with a cancel that does not wait.

import type { Api } from "../bridge/api";
import type { Bridge } from "../bridge/bridge";
import { newId } from "../bridge/ids";
import type { AiDelta, AiReply, AiRequest, ChatMessage, Tier } from "../bridge/types";
import type { AiRequestBody } from "../prompts/requests";

export interface AiRequestOptions {
  tier: Tier;
  purpose: string;
  system?: string;
  messages: readonly ChatMessage[];
  maxTokens?: number;
  /** Base64 JPEG texts. */
  images?: readonly string[];
  /** Called with the whole text received so far. */
  onDelta?: (text: string) => void;
}

export interface RequestHandle {
  /** Resolves with the reply, or rejects with the core's error message. */
  promise: Promise<AiReply>;
  cancel(): void;
}

export type AiRequester = (options: AiRequestOptions) => RequestHandle;

/** The request helper's options for a prepared request body. */
export function askOptions(body: AiRequestBody, onDelta?: (text: string) => void): AiRequestOptions {
  const o: AiRequestOptions = { tier: body.tier, purpose: body.purpose ?? "", messages: body.messages, onDelta };
  if (body.system !== undefined) o.system = body.system;
  if (body.max_tokens !== undefined) o.maxTokens = body.max_tokens;
  return o;
}

export function createAiRequester(
  api: Pick<Api, "aiStream" | "aiCancel">,
  bridge: Pick<Bridge, "listen">,
): AiRequester {
  return (options) => {
    const id = newId();
    let text = "";
    const request: AiRequest = {
      request_id: id,
      tier: options.tier,
      messages: options.messages.map(({ role, content }) => ({ role, content })),
      purpose: options.purpose,
    };
    if (options.system !== undefined) request.system = options.system;
    if (options.maxTokens !== undefined) request.max_tokens = options.maxTokens;
    if (options.images !== undefined) request.images = [...options.images];

    const promise = (async () => {
      // The listener is in place before the command goes out, so no piece can be missed.
      const unlisten = await bridge.listen<AiDelta>("ai:delta", ({ payload }) => {
        if (!payload || payload.request_id !== id) return;
        text += typeof payload.text === "string" ? payload.text : "";
        options.onDelta?.(text);
      });
      try {
        return await api.aiStream(request);
      } finally {
        unlisten();
      }
    })();

    return {
      promise,
      // A cancel the core never sees (the request is not registered yet, or already over)
      // changes nothing, so its own outcome does not matter.
      cancel: () => void api.aiCancel(id).catch(() => {}),
    };
  };
}
