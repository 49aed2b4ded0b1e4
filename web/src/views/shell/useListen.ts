import { useEffect, useRef } from "react";
import { usePage } from "./deps";

/** Listens to a page event while the component is shown; an unlisten that arrives late still runs. */
export function useListen<T>(event: string, handler: (payload: T) => void): void {
  const { bridge } = usePage();
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | null = null;
    void bridge.listen<T>(event, (e) => latest.current(e.payload)).then((un) => {
      if (gone) un();
      else stop = un;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [bridge, event]);
}
