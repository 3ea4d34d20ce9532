export { default } from "../features/reports/DocumentArchive";
