import { Fragment } from "react";
import { CopyButton } from "../widgets/CopyButton";
import { parseMarkdown, type Block, type Span } from "./parse";

function Inline({ spans }: { spans: Span[] }) {
  return (
    <>
      {spans.map((s, i) =>
        s.kind === "code" ? (
          <code key={i}>{s.text}</code>
        ) : s.kind === "strong" ? (
          <strong key={i}>{s.text}</strong>
        ) : (
          <Fragment key={i}>{s.text}</Fragment>
        ),
      )}
    </>
  );
}

function BlockView({ block }: { block: Block }) {
  switch (block.kind) {
    case "code":
      return (
        <div className="codeblock">
          <div className="codehead">
            <span>{block.label}</span>
            <CopyButton text={block.code} label="Copy code" />
          </div>
          <pre>
            <code>{block.code}</code>
          </pre>
        </div>
      );
    case "heading":
      return block.level === 3 ? (
        <h3>
          <Inline spans={block.spans} />
        </h3>
      ) : (
        <h4>
          <Inline spans={block.spans} />
        </h4>
      );
    case "list": {
      const items = block.items.map((spans, i) => (
        <li key={i}>
          <Inline spans={spans} />
        </li>
      ));
      return block.ordered ? <ol>{items}</ol> : <ul>{items}</ul>;
    }
    case "paragraph":
      return (
        <p>
          <Inline spans={block.spans} />
        </p>
      );
  }
}

/** AI answer text rendered as elements; every character reaches the page as text. */
export function Markdown({ text }: { text: string }) {
  const blocks = parseMarkdown(text);
  return (
    <div className="md">
      {blocks.map((b, i) => (
        <BlockView key={i} block={b} />
      ))}
    </div>
  );
}
