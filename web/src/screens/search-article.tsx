export { default } from "../features/research/article/ArticleScreen";
