// Approval cards and the texts that go with them.
export { ChatNeeds } from "./ChatNeeds";
export { DecisionNote } from "./DecisionNote";
export { NeedCard, type NeedCardProps } from "./NeedCard";
export { foldedText } from "./fold";
