export { default } from "../features/casefile/CaseFileScreen";
