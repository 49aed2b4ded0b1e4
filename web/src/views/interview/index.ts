export { InterviewView } from "./InterviewView";
export { PerformanceOverview, NO_PERFORMANCE } from "./PerformanceOverview";
export { ScoreBars } from "./ScoreBars";
export * from "./scoring";
