export { default } from "../features/casefile/CaseFileList";
