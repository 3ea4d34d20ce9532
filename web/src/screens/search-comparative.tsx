export { default } from "../features/research/comparative/ComparativeScreen";
