// The sidebar's chat list and the chat menu the chat header shares.
export { ChatList } from "./ChatList";
export { useChatMenuEntries } from "./menu";
export { chatRefOf } from "./model";
