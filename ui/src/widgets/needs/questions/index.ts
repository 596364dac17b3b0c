// Question cards: the body of a waiting need of type question.
export { QuestionCard, type QuestionNeed } from "./QuestionCard";
export { answerOf, parseChoice, questionsOf, stepName, type Question } from "./choices";
