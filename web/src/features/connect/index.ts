// The connect dialog as the rest of the page sees it.
export { ConnectDialogHost, ConnectMenuButton } from "./ConnectDialogHost";
export { openConnectDialog, useConnectDialogStore } from "./dialogStore";
export { installConnectPorts } from "./ports";
