export { MeetingCopilot, LISTENING_EMPTY, sourcesText } from "./MeetingCopilot";
export { TranscriptView, NOTHING_YET, type TranscriptViewProps } from "./TranscriptView";
export { isMeetingCapture, meetingTitle, startMeeting, stampEnded, stopMeeting, watchMeetingEnd, type MeetingRecord } from "./meeting";
