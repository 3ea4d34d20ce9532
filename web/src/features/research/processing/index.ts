// The progress view loads with the first screen that shows a running job.
import { lazy } from "react";

export const ProcessingView = lazy(() => import("./ProcessingView"));
export type { Step, StepStatus } from "./WorkingSteps";
export { timedSteps, useNow, clockText } from "./timedSteps";
