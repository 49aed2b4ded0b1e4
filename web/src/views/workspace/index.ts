export { WorkspaceView } from "./WorkspaceView";
export { guidancePoints } from "./guidance";
export { searchNotes, type NoteData } from "./search";
