export { MeetingHistoryView } from "./MeetingHistoryView";
export { InterviewHistoryView } from "./InterviewHistoryView";
