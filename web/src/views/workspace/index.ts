export { WorkspaceView } from "./WorkspaceView";
export { searchNotes, type NoteData } from "./search";
