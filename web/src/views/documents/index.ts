export { DocumentsView, type DocumentData } from "./DocumentsView";
export { titleFromFileName, wordCount } from "./words";
