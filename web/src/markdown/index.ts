export { Markdown } from "./Markdown";
export { parseInline, parseMarkdown, type Block, type Span } from "./parse";
