export { default } from "../features/research/analysis/AnalysisScreen";
