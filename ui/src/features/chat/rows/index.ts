// Message rows of the chat page and the live activity of a running turn.
export { MessageRow, type RowProps } from "./MessageRow";
export { HelperList, ReplySteps, StatusLine } from "./Steps";
export { menuFor, useRowMenu } from "./RowMenu";
export { helpersHead, statusLabel, viaLabel, viaShort, type Helper } from "./labels";
export { isShortPlain, lastExchange, panelGivesWay, replyChat, type Exchange } from "./summaries";
import "./rows.css";
