// The API key of the chosen provider: its saved flag and hint, the key input and the message.

import { useCallback, useEffect, useState } from "react";
import type { Api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { askOptions, type AiRequester } from "../../chat/request";
import { connectionTestRequest } from "../../prompts/requests";
import type { PlatformWords } from "../../platform/words";

export interface KeyState {
  saved: boolean;
  hint: string | null;
  input: string;
  message: string;
  setInput(text: string): void;
  save(): void;
  test(): void;
  remove(): void;
}

/**
 * `provider` is the saved record's: a change of it starts afresh. Save and Remove act on
 * `chosen()`, the provider the view shows (the draft's), which a failed save leaves different.
 */
export function useKey(
  api: Api,
  aiRequest: AiRequester,
  provider: string,
  chosen: () => string,
  words: PlatformWords,
  onTested: () => void,
): KeyState {
  const [hint, setHint] = useState<string | null>(null);
  const [input, setInput] = useState("");
  const [message, setMessage] = useState("");

  const readHint = useCallback(
    (p: string) => api.keyHint(p).then((h) => setHint(typeof h === "string" ? h : null)),
    [api],
  );

  useEffect(() => {
    setInput("");
    setMessage("");
    setHint(null);
    void readHint(provider);
  }, [provider, readHint]);

  return {
    saved: hint !== null,
    hint,
    input,
    message,
    setInput,
    save() {
      setMessage("");
      const target = chosen();
      api.keySet(target, input).then(
        () => {
          setInput("");
          void readHint(target);
          setMessage(`Saved to your ${words.os} ${words.keychain}.`);
        },
        (e: unknown) => setMessage(errorText(e)),
      );
    },
    test() {
      setMessage("Testing…");
      const r = connectionTestRequest();
      aiRequest(askOptions(r)).promise.then(
        (reply) => {
          setMessage(`Connected. ${reply.model} replied.`);
          onTested();
        },
        (e: unknown) => setMessage(errorText(e)),
      );
    },
    remove() {
      void api.keyDelete(chosen()).then(() => {
        setHint(null);
        setMessage(`Key removed from ${words.keychain}.`);
      });
    },
  };
}
