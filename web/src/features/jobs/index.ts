// Research jobs under chat answers: the proposal card, the live job card and
// the shared job listener.
export { NextStepCard, PREFILL_KEY } from "./NextStepCard";
export { ReportJobCard } from "./ReportJobCard";
export { followJob, useJobDoc, isJobId } from "./jobStore";
export { resetStep } from "./stepMemory";
export * from "./jobState";
