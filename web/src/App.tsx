import { useEffect, useState } from "react";
import { api } from "./bridge/api";
import { errorText } from "./bridge/errors";

export function App() {
  const [text, setText] = useState("");

  useEffect(() => {
    api.appInfo().then(
      (info) => setText(`Tolvik ${info.version} (${info.os}, ${info.arch})`),
      (e: unknown) => setText(errorText(e)),
    );
  }, []);

  return <div id="app-info">{text}</div>;
}
