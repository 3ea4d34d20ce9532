export { default } from "../features/petition/PetitionScreen";
