export { default } from "../features/research/decision/DecisionScreen";
