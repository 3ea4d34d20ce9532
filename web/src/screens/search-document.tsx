export { default } from "../features/docresearch/DocResearchScreen";
