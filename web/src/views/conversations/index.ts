export { ConversationsView } from "./ConversationsView";
export { ASSISTANT_ID, rowTitle, searchConversations } from "./search";
